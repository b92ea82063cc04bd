// The counts of system notifications, in memory that platformd writes and every other process can only read. A name's
// counter follows from the name alone, so checking needs no registration. Any thread may read and raise.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Files/MappedFile.h>

namespace quodra::notifications {

class Counters {
 public:
  static constexpr uint32_t kSlots = 8192;

  // Reserved names have half of the slots to themselves, so that no other name can be chosen to pass for one.
  static uint32_t slotFor(std::string_view name);

  // For platformd. The mapping made here is the only one that can ever write.
  static Result<Counters> create();

  // For clients.
  static Result<Counters> adopt(FileDescriptor memory);

  Result<FileDescriptor> share() const { return FileDescriptor::duplicate(_memory.get()); }

  uint64_t count(uint32_t slot) const {
    return reinterpret_cast<const Counter*>(_mapping.bytes().data())[slot].load(std::memory_order_acquire);
  }

  // Only on counters that were created here.
  void raise(uint32_t slot) { ++reinterpret_cast<Counter*>(_mapping.mutableBytes().data())[slot]; }

 private:
  using Counter = std::atomic<uint64_t>;
  static_assert(Counter::is_always_lock_free);
  static constexpr size_t kSize = kSlots * sizeof(Counter);

  Counters(FileDescriptor memory, MappedFile mapping) : _memory(std::move(memory)), _mapping(std::move(mapping)) {}

  FileDescriptor _memory;  // Kept only by the creator.
  MappedFile _mapping;
};

}  // namespace quodra::notifications
