// Remembered answers to "does this type conform to that one?". Each is a single word in a table of fixed size, so any
// number of threads ask and tell without a lock. An answer may be pushed out by another, and is then worked out again.
#pragma once

#include <array>
#include <atomic>
#include <optional>

#include <quodra/Database/Units.h>

namespace quodra {

class ConformanceCache {
 public:
  std::optional<bool> find(TypeUnit type, TypeUnit ancestor) const {
    const uint64_t key = keyOf(type, ancestor);
    const uint64_t entry = _slots[slotOf(key)].load(std::memory_order_relaxed);
    if ((entry & ~kConforms) != key) return std::nullopt;
    return (entry & kConforms) != 0;
  }

  // Both must be units of the Type table: the answer goes into the low bit that those leave free.
  void remember(TypeUnit type, TypeUnit ancestor, bool conforms) {
    const uint64_t key = keyOf(type, ancestor);
    if (!_used.load(std::memory_order_relaxed)) _used.store(true, std::memory_order_relaxed);
    _slots[slotOf(key)].store(conforms ? key | kConforms : key, std::memory_order_relaxed);
  }

  // Costs nothing when there is nothing to forget, as between the declarations of one bundle.
  void clear() {
    if (!_used.exchange(false, std::memory_order_relaxed)) return;
    for (std::atomic<uint64_t>& slot : _slots) slot.store(0, std::memory_order_relaxed);
  }

  void copyFrom(const ConformanceCache& other) {
    if (!other._used.load(std::memory_order_relaxed)) return;
    _used.store(true, std::memory_order_relaxed);
    for (size_t slot = 0; slot < _slots.size(); ++slot) {
      _slots[slot].store(other._slots[slot].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
  }

 private:
  static constexpr unsigned kSlotBits = 12;
  static constexpr uint64_t kConforms = 1;
  static constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;

  static uint64_t keyOf(TypeUnit type, TypeUnit ancestor) { return uint64_t{type.value} << 32 | ancestor.value; }
  static size_t slotOf(uint64_t key) { return (key * kGoldenRatio) >> (64 - kSlotBits); }

  std::array<std::atomic<uint64_t>, size_t{1} << kSlotBits> _slots{};
  std::atomic<bool> _used = false;
};

}  // namespace quodra
