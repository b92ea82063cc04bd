// What a daemon process holds, as the kernel shows it to a test that may read the process's records.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include <quodra/Platform/Log/Format.h>

namespace quodra::test {

struct ProcessFigures {
  size_t descriptors = 0;
  size_t threads = 0;
  size_t residentKilobytes = 0;

  std::string description() const {
    return format("%@ descriptors, %@ threads, %@ kB resident", descriptors, threads, residentKilobytes);
  }
};

ProcessFigures figuresOf(pid_t process);

}  // namespace quodra::test
