// A program started by this one. One thread uses the object at a time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

struct SpawnOptions {
  // A path. No shell reads it, and nothing is searched.
  std::string executable;
  std::vector<std::string> arguments = {};

  // What the program sees as its own name, when that is not its path.
  std::optional<std::string> name = {};

  // "NAME=value" entries, laid over this process's environment.
  std::vector<std::string> environment = {};

  // The child has these as 3, 4 and so on. Beyond them it inherits only the three standard descriptors.
  std::vector<int> descriptors = {};

  // Makes the child count as this executable, and so have its profile, whatever it goes on to run. It is how a script
  // gets a profile, and holds from the child's first instruction. Only the root's owner can do this.
  std::optional<std::string> identity = {};
};

class QD_EXPORT Subprocess {
 public:
  static Result<Subprocess> spawn(const SpawnOptions& options);

  Subprocess(Subprocess&&) noexcept = default;

  // A child that still runs is left to run, and is reaped when it ends.
  ~Subprocess();

  pid_t processID() const { return _processID; }

  // Never reaches a later process of the same id.
  void signal(int number) const;

  // The exit status, or 128 plus the signal that ended the child. Nothing when it still runs after `timeout`.
  std::optional<int> wait(Seconds timeout = kForever);

 private:
  Subprocess(pid_t processID, FileDescriptor handle) : _processID(processID), _handle(std::move(handle)) {}

  pid_t _processID;
  FileDescriptor _handle;
  std::optional<int> _status;
};

}  // namespace quodra
