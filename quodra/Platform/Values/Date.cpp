/*
 * Reads the system clock and writes dates as UTC text.
 */
#include <chrono>
#include <cmath>
#include <ctime>

#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/Date.h>

namespace quodra {

Date Date::now() {
  return fromUnixTime(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string Date::description() const {
  constexpr double kFarthestCalendarDate = 1e15;
  // Negated so that NaN, which fails every comparison, also takes this branch and never reaches
  // the integer cast.
  if (!(std::abs(seconds) < kFarthestCalendarDate)) return format("%g s", seconds);
  // Rounds down before 1970 too: -0.5 becomes -1, not 0.
  const auto time = static_cast<time_t>(std::floor(unixTime()));
  tm fields{};
  ::gmtime_r(&time, &fields);
  char text[64];
  return {text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &fields)};
}

}  // namespace quodra
