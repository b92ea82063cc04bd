// An exclusive advisory lock on a file, held until the object dies or the process ends. It excludes other threads of
// this process as well as other processes. One thread owns the object at a time.
#pragma once

#include <string>

#include <quodra/Platform/Files/Files.h>

namespace quodra {

class FileLock {
 public:
  // Makes the file when it is missing and waits for the lock. The file is never removed: a second one of the same
  // name would let two holders in.
  static Result<FileLock> acquire(const std::string& path, mode_t mode = kPrivateFileMode);

  // Does not wait: a lock that is held elsewhere is Errno::TryAgain.
  static Result<FileLock> tryAcquire(const std::string& path, mode_t mode = kPrivateFileMode);

 private:
  explicit FileLock(FileDescriptor descriptor) : _descriptor(std::move(descriptor)) {}
  static Result<FileLock> lock(const std::string& path, mode_t mode, int operation);

  FileDescriptor _descriptor;
};

}  // namespace quodra
