// Remembered answers to "which active type has this identifier?", so that a question asked again takes neither the
// search for the identifier's string nor that of its binding. Each answer is a single word in a table whose size is
// fixed when its database is opened, so any number of threads ask and tell without a lock. An answer may be pushed
// out by another, and is then looked up again.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include <quodra/Database/Units.h>
#include <quodra/Platform/Core/Hash.h>

namespace quodra {

class TypeIdentifierCache {
 public:
  // The string under which the type was found, in the spelling that the store uses, and the type.
  struct Entry {
    StringRef identifier;
    TypeUnit type;
  };

  // Sized once, for a database with this many types.
  explicit TypeIdentifierCache(size_t typeCount = 0)
      : _slotBits(std::clamp(int(std::bit_width(typeCount * kSlotsPerType)), kMinSlotBits, kMaxSlotBits)),
        _slots(std::make_unique<std::atomic<uint64_t>[]>(slotCount())) {}

  // What was remembered in the slot of `text`, which may have been another identifier's: the caller compares the
  // string's characters with `text` before it takes the type. None when the slot is empty.
  std::optional<Entry> find(std::string_view text) const {
    const uint64_t word = _slots[slotOf(text)].load(std::memory_order_relaxed);
    if (word == 0) return std::nullopt;
    return Entry{StringRef(uint32_t(word >> 32)), TypeUnit(uint32_t(word))};
  }

  // Only a type that was found is remembered: the type holds a count of its string, so neither can change without the
  // types changing, which clears the table.
  void remember(std::string_view text, Entry entry) {
    if (!entry.identifier || !entry.type) return;
    if (!_used.load(std::memory_order_relaxed)) _used.store(true, std::memory_order_relaxed);
    _slots[slotOf(text)].store(uint64_t{entry.identifier.value} << 32 | entry.type.value, std::memory_order_relaxed);
  }

  // Costs nothing when there is nothing to forget.
  void clear() {
    if (!_used.exchange(false, std::memory_order_relaxed)) return;
    for (size_t slot = 0; slot < slotCount(); ++slot) _slots[slot].store(0, std::memory_order_relaxed);
  }

 private:
  static constexpr int kMinSlotBits = 10;
  static constexpr int kMaxSlotBits = 14;     // at most 128 KiB
  static constexpr size_t kSlotsPerType = 4;  // four to eight slots for each, up to 4,096 types

  size_t slotCount() const { return size_t{1} << _slotBits; }
  size_t slotOf(std::string_view text) const {
    return StringHash{}(text) >> (std::numeric_limits<size_t>::digits - _slotBits);
  }

  const int _slotBits;
  const std::unique_ptr<std::atomic<uint64_t>[]> _slots;
  std::atomic<bool> _used = false;
};

}  // namespace quodra
