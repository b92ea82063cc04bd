// What a running process holds, as the kernel tells it: for the tests that check that a daemon gives back what a
// client made it take.
#pragma once

#include <sys/types.h>

#include <string>

namespace quodra::test {

// The address and thread sanitizers keep what is freed, and much besides, so a resident size says little under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kResidentSizeTells = false;
#elif defined(__has_feature)
inline constexpr bool kResidentSizeTells = !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer);
#else
inline constexpr bool kResidentSizeTells = true;
#endif

struct ProcessFigures {
  size_t descriptors = 0;
  size_t threads = 0;
  size_t residentKilobytes = 0;

  std::string description() const;
};

ProcessFigures figuresOf(pid_t process);

// The memory of the whole machine that is shared, sealed memory among it. What lies unread in a socket is no process's,
// so only this shows it.
size_t sharedKilobytesOfTheMachine();

}  // namespace quodra::test
