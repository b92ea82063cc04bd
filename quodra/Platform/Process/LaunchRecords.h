// Which running processes were started as which executable. A record is a link under the device root, named for one
// run of one process, that only the root's owner can see. Any thread.
#pragma once

#include <optional>
#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Process/AuditToken.h>

namespace quodra {

class LaunchRecords {
 public:
  // Nothing for a process that has no record.
  static Result<std::optional<std::string>> executableOf(const AuditToken& process);

  // Take this before starting the process: until it is released every look-up waits, the child's own included.
  static Result<LaunchRecords> lock();

  // Also clears out the records of processes that have ended.
  Result<> add(pid_t processID, const std::string& executable) const;

 private:
  explicit LaunchRecords(FileDescriptor lock) : _lock(std::move(lock)) {}

  FileDescriptor _lock;
};

}  // namespace quodra
