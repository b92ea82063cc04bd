// The checked form of a system call, for the sources of the platform layer. Any thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <quodra/Platform/Files/FileFaults.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra {

// Runs a call that answers -1 and sets errno when it fails, again when a signal interrupts it.
template <typename Call>
auto checkedCall(Call call) -> Result<decltype(call())> {
  while (true) {
    const auto result = call();
    if (result != -1) return result;
    if (errno != EINTR) return failWithErrno();
  }
}

// The same for a call that changes the file system, and whose answer is of no interest.
template <typename Call>
Result<> writingCall(WriteOperation operation, Call call) {
  QD_TRY(admitWrite(operation));
  QD_TRY(checkedCall(call));
  return {};
}

inline Result<FileDescriptor> openAt(int directory, const std::string& path, int flags, mode_t mode = 0) {
  if (flags & O_CREAT) QD_TRY(admitWrite(WriteOperation::Create));
  return FileDescriptor(
      QD_TRY(checkedCall([&] { return ::openat(directory, systemPath(path), flags | O_CLOEXEC | O_NOCTTY, mode); })));
}

// Writes past the seam, which is for the file system and not for memory.
inline Result<> writeAllUnwatched(int descriptor, ByteView bytes) {
  while (!bytes.empty()) {
    bytes = bytes.subspan(QD_TRY(checkedCall([&] { return ::write(descriptor, bytes.data(), bytes.size()); })));
  }
  return {};
}

}  // namespace quodra
