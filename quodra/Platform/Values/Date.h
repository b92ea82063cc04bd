// A point in time, in seconds since 2001-01-01 00:00:00 UTC.
#pragma once

#include <compare>
#include <string>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// Holds one double counted from its own epoch and converts to and from Unix time by adding or
// subtracting a constant.
struct QD_EXPORT Date {
  static constexpr double kUnixTimeOfEpoch = 978307200;

  static Date now();
  static constexpr Date fromUnixTime(double unixTime) { return {unixTime - kUnixTimeOfEpoch}; }
  constexpr double unixTime() const { return seconds + kUnixTimeOfEpoch; }

  // "2001-01-01 00:00:00 +0000"
  std::string description() const;

  // Ordering a double is partial: a NaN date is unordered and unequal even to itself.
  friend auto operator<=>(const Date&, const Date&) = default;  // NOLINT(modernize-use-nullptr)

  double seconds = 0;
};

}  // namespace quodra
