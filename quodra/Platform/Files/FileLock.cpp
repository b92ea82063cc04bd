#include <sys/file.h>

#include <quodra/Platform/Files/FileLock.h>
#include <quodra/Platform/Files/SystemCalls.h>

namespace quodra {

Result<FileLock> FileLock::acquire(const std::string& path, mode_t mode) { return lock(path, mode, LOCK_EX); }

Result<FileLock> FileLock::tryAcquire(const std::string& path, mode_t mode) {
  return lock(path, mode, LOCK_EX | LOCK_NB);
}

Result<FileLock> FileLock::lock(const std::string& path, mode_t mode, int operation) {
  FileDescriptor file = QD_TRY(openAt(AT_FDCWD, path, O_RDONLY | O_CREAT | O_NOFOLLOW, mode));
  QD_TRY(checkedCall([&] { return ::flock(file.get(), operation); }));
  return FileLock(std::move(file));
}

}  // namespace quodra
