// What a running process holds, as the kernel tells it: for the tests that check that a daemon gives back what a
// client made it take.
#pragma once

#include <sys/types.h>

#include <string>

namespace quodra::test {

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
