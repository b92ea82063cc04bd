// A file mapped into memory, unmapped when the object dies. The mapping outlives the descriptor it was made from. Map
// only files that nobody shortens: touching a page beyond the end raises a signal. Any thread may read the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>

namespace quodra {

class MappedFile {
 public:
  enum class Access {
    Read,
    CopyOnWrite,  // writes stay in this process
    ReadWrite,    // writes go to the file
  };

  static Result<MappedFile> open(const std::string& path);  // the whole file, for reading
  static Result<MappedFile> map(int descriptor, size_t length, Access access = Access::Read);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept : _bytes(std::exchange(other._bytes, {})) {}
  MappedFile& operator=(MappedFile&& other) noexcept {
    std::swap(_bytes, other._bytes);
    return *this;
  }
  ~MappedFile();

  ByteView bytes() const { return _bytes; }

  // Only for a mapping that was made writable.
  std::span<uint8_t> mutableBytes() { return _bytes; }

 private:
  explicit MappedFile(std::span<uint8_t> bytes) : _bytes(bytes) {}

  std::span<uint8_t> _bytes;
};

}  // namespace quodra
