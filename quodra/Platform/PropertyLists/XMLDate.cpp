/*
 * Converts between dates and the fixed-length UTC text of XML property lists by way of chrono's
 * calendar types. Formatting expects a date that passes the year check, and parsing tests the
 * shape before the ranges.
 */
#include <chrono>
#include <cmath>

#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/PropertyLists/XMLDate.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

using namespace std::chrono;

constexpr Date dateOf(sys_seconds time) {
  return Date::fromUnixTime(static_cast<double>(time.time_since_epoch().count()));
}

}  // namespace

bool hasXMLForm(Date date) {
  return date >= dateOf(sys_days(year(0) / 1 / 1)) && date < dateOf(sys_days(year(10000) / 1 / 1));
}

std::string formatXMLDate(Date date) {
  // The cast alone would round towards zero, so -0.5 seconds is floored to -1 first.
  const sys_seconds time{seconds(static_cast<int64_t>(Date{std::floor(date.seconds)}.unixTime()))};
  const year_month_day calendarDay(floor<days>(time));
  const hh_mm_ss clock(time - floor<days>(time));
  return format("%04d-%02u-%02uT%02d:%02d:%02dZ", int{calendarDay.year()}, unsigned{calendarDay.month()},
                unsigned{calendarDay.day()}, clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

std::optional<Date> parseXMLDate(std::string_view text) {
  constexpr std::string_view kShape = "####-##-##T##:##:##Z";
  if (text.size() != kShape.size()) return std::nullopt;
  int fields[6] = {};
  int* field = fields;
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == '#' ? !isASCIIDigit(text[i]) : text[i] != kShape[i]) return std::nullopt;
    if (kShape[i] == '#') {
      *field = *field * 10 + (text[i] - '0');
    } else {
      // Five separators lead to the sixth field; the closing Z moves the pointer one past the end,
      // where nothing is written.
      ++field;
    }
  }
  const auto [yearNumber, monthNumber, dayNumber, hour, minute, second] = fields;
  const year_month_day calendarDay = year(yearNumber) / monthNumber / dayNumber;
  // Second 60 is let through for leap seconds and carries over: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (!calendarDay.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return dateOf(sys_days(calendarDay) + hours(hour) + minutes(minute) + seconds(second));
}

}  // namespace quodra
