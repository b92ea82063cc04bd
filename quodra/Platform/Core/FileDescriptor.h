// Sole ownership of a file descriptor.
#pragma once

#include <utility>

#include <quodra/Platform/Core/Error.h>

namespace quodra {

class QD_EXPORT FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes over `descriptor`; a negative one gives an empty object.
  explicit FileDescriptor(int descriptor) : _descriptor(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : _descriptor(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~FileDescriptor() { reset(); }

  // A close-on-exec duplicate of a descriptor that stays its owner's.
  static Result<FileDescriptor> duplicate(int descriptor);

  explicit operator bool() const { return _descriptor >= 0; }
  int get() const { return _descriptor; }
  int release() { return std::exchange(_descriptor, -1); }
  // Closes the descriptor held, leaving errno as it was.
  void reset(int descriptor = -1);

 private:
  int _descriptor = -1;
};

}  // namespace quodra
