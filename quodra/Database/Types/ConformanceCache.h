// Remembered answers to "does this type conform to that one?". Each is a single word in a table whose size is fixed
// when its database is opened, so any number of threads ask and tell without a lock. An answer may be pushed out by
// another, and is then worked out again.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <optional>

#include <quodra/Database/Units.h>
#include <quodra/Platform/Core/ZeroedWords.h>

namespace quodra {

class ConformanceCache {
 public:
  // Sized once, for a database with this many types: a table smaller than the answers in use would keep pushing them
  // out of each other.
  explicit ConformanceCache(size_t typeCount = 0)
      : _slotBits(std::clamp(int(std::bit_width(typeCount * kSlotsPerType)), kMinSlotBits, kMaxSlotBits)),
        _slots(slotCount()) {}

  std::optional<bool> find(TypeUnit type, TypeUnit ancestor) const {
    const uint64_t key = keyOf(type, ancestor);
    const uint64_t entry = _slots.load(slotOf(key));
    if ((entry & ~kConforms) != key) return std::nullopt;
    return (entry & kConforms) != 0;
  }

  // Both must be units of the Type table: the answer goes into the low bit that those leave free.
  void remember(TypeUnit type, TypeUnit ancestor, bool conforms) {
    const uint64_t key = keyOf(type, ancestor);
    if (!_used.load(std::memory_order_relaxed)) _used.store(true, std::memory_order_relaxed);
    _slots.store(slotOf(key), conforms ? key | kConforms : key);
  }

  // Costs nothing when there is nothing to forget, as between the declarations of one bundle.
  void clear() {
    if (!_used.exchange(false, std::memory_order_relaxed)) return;
    for (size_t slot = 0; slot < slotCount(); ++slot) _slots.store(slot, 0);
  }

  // The other cache may have another size, so each answer goes to its own slot here.
  void copyFrom(const ConformanceCache& other) {
    if (!other._used.load(std::memory_order_relaxed)) return;
    _used.store(true, std::memory_order_relaxed);
    for (size_t slot = 0; slot < other.slotCount(); ++slot) {
      const uint64_t entry = other._slots.load(slot);
      if (entry != 0) _slots.store(slotOf(entry & ~kConforms), entry);
    }
  }

 private:
  static constexpr int kMinSlotBits = 12;
  static constexpr int kMaxSlotBits = 16;
  static constexpr size_t kSlotsPerType = 2;  // two to four slots for each
  static constexpr uint64_t kConforms = 1;
  static constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;

  static uint64_t keyOf(TypeUnit type, TypeUnit ancestor) { return uint64_t{type.value} << 32 | ancestor.value; }
  size_t slotCount() const { return size_t{1} << _slotBits; }
  size_t slotOf(uint64_t key) const { return (key * kGoldenRatio) >> (64 - _slotBits); }

  const int _slotBits;
  ZeroedWords _slots;
  std::atomic<bool> _used = false;
};

}  // namespace quodra
