// Bytes in a memory descriptor that is sealed against writing and resizing, and mapped read-only. It is how large data
// crosses processes without a copy: the receiver can trust that the bytes neither change nor vanish under it.
// Copies are cheap and share the mapping; any thread may use them.
#pragma once

#include <memory>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/FileDescriptor.h>

namespace quodra {

class QD_EXPORT SealedMemory {
 public:
  static Result<SealedMemory> create(ByteView bytes);

  // The bytes of a file as they are now, copied by the kernel without passing through this process's memory. A file of
  // more than `limit` bytes is refused.
  static Result<SealedMemory> copyOfFile(int descriptor, size_t limit);

  // Takes a descriptor from a peer. One that lacks a seal is refused.
  static Result<SealedMemory> adopt(FileDescriptor descriptor);

  // The length of a descriptor's bytes, which cannot change, or a refusal as adopt() gives it. For a receiver that maps
  // the bytes in a way of its own and so needs no read-only mapping.
  static Result<size_t> sealedLength(int descriptor);

  // Page-aligned, and valid while any copy lives.
  ByteView bytes() const { return _bytes; }

  // Owned by this object; duplicate it to keep it longer.
  int descriptor() const;

 private:
  struct Storage;
  explicit SealedMemory(std::shared_ptr<const Storage> storage);

  std::shared_ptr<const Storage> _storage;
  ByteView _bytes;
};

}  // namespace quodra
