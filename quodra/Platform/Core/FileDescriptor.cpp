/*
 * Duplicates and closes descriptors for their owner.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <quodra/Platform/Core/FileDescriptor.h>

namespace quodra {

Result<FileDescriptor> FileDescriptor::duplicate(int descriptor) {
  FileDescriptor copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (!copy) return failWithErrno();
  return copy;
}

void FileDescriptor::reset(int descriptor) {
  const int old = std::exchange(_descriptor, descriptor);
  if (old < 0) return;
  const int savedErrno = errno;
  ::close(old);
  // close() may change errno, which the caller may still need to report an earlier failure.
  errno = savedErrno;
}

}  // namespace quodra
