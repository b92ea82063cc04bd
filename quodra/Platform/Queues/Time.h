// Delays and deadlines, on the monotonic clock. Any std::chrono duration converts to Seconds.
#pragma once

#include <algorithm>
#include <chrono>

namespace quodra {

using Seconds = std::chrono::duration<double>;
using Deadline = std::chrono::steady_clock::time_point;

inline constexpr Seconds kForever{1e99};

// A negative delay is none; one of more than a century is as good as for ever, and is cut so as not to overflow.
inline Deadline deadlineAfter(Seconds delay) {
  constexpr Seconds kCentury = std::chrono::years(100);
  const Seconds bounded = delay > Seconds::zero() ? std::min(delay, kCentury) : Seconds::zero();
  return Deadline::clock::now() + std::chrono::ceil<Deadline::duration>(bounded);
}

}  // namespace quodra
