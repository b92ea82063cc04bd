// The pages that images live in. Lengths are rounded up to whole pages, one at least; a failure is logged and gives
// null. Any thread may allocate.
#pragma once

#include <cstdint>
#include <memory>

#include <quodra/Platform/Core/Bytes.h>

namespace quodra::TWStore2 {

// Owns one writable mapping. A store shares it with the data objects that point into its image.
class _TWStore2DataContainer {
 public:
  enum class Backing { Memory, File };

  _TWStore2DataContainer(uint8_t* bytes, size_t length, Backing backing)
      : _bytes(bytes), _length(length), _backing(backing) {}
  ~_TWStore2DataContainer();
  _TWStore2DataContainer(const _TWStore2DataContainer&) = delete;
  _TWStore2DataContainer& operator=(const _TWStore2DataContainer&) = delete;

  uint8_t* bytes() const { return _bytes; }
  size_t length() const { return _length; }

  // Has the kernel lengthen the mapping, and perhaps move it, without copying. False, with nothing changed, if not.
  bool lengthen(size_t length);

 private:
  uint8_t* _bytes;
  size_t _length;
  const Backing _backing;
};

namespace VM {

using Pages = std::shared_ptr<_TWStore2DataContainer>;

uint64_t roundToPages(uint64_t length);

// Zero-filled.
Pages Allocate(size_t length);

// Starts with as many of the bytes as fit.
Pages AllocateCopy(ByteView bytes, size_t length);

// The pages of a file that has this length: writes go to the file.
Pages AllocateOnDisk(int descriptor, size_t length);

// The pages of a file that can neither change nor shrink, followed by `room` zero-filled bytes: writes stay private.
Pages AllocateCopyOnWrite(int descriptor, size_t length, size_t room = 0);

// The seam for tests of exhausted memory: while a gate is set, pages are had only when it answers true.
void setAllocationGate(bool (*gate)());

}  // namespace VM
}  // namespace quodra::TWStore2
