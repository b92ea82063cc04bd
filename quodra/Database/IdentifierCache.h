// Remembered answers to "which record does this identifier lead to?", so that a question asked again takes neither the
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
#include <quodra/Platform/Core/ZeroedWords.h>

namespace quodra {

template <class Unit>
class IdentifierCache {
 public:
  // The string under which the record was found, in the spelling that the store uses, and the record.
  struct Entry {
    StringRef identifier;
    Unit unit;
  };

  // Sized once, for a database with this many records: four to eight slots for each, 8 KiB at the least and
  // `largestSize` at the most.
  explicit IdentifierCache(size_t recordCount = 0, size_t largestSize = size_t{128} << 10)
      : _slotBits(std::clamp(int(std::bit_width(recordCount * kSlotsPerRecord)), kMinSlotBits,
                             std::max(kMinSlotBits, int(std::bit_width(largestSize / sizeof(uint64_t))) - 1))),
        _slots(slotCount()) {}

  // The record remembered for `text` and questions of this kind. The two slots of `text` may hold other identifiers'
  // answers, so `spells(string)` tells whether a remembered string is the one `text` is looked up under. None when
  // neither is.
  template <class Spells>
  std::optional<Unit> find(std::string_view text, uint8_t kind, Spells spells) const {
    const size_t slot = slotOf(text, kind);
    for (const size_t way : {slot, slot ^ 1}) {
      const uint64_t word = _slots.load(way);
      if (word != 0 && (word >> kUnitBits & 0xff) == kind && spells(StringRef(uint32_t(word >> 32))))
        return Unit(uint32_t(word & kUnitMask));
    }
    return std::nullopt;
  }

  // Only a record that was found is remembered: the record holds a count of its string, so neither can change without
  // the records changing, which clears the table. A record too far into its table for a word's share is not
  // remembered. An empty slot of the two is taken first; when neither is empty, the first is pushed out.
  void remember(std::string_view text, Entry entry, uint8_t kind = 0) {
    if (!entry.identifier || !entry.unit || entry.unit.value > kUnitMask) return;
    if (!_used.load(std::memory_order_relaxed)) _used.store(true, std::memory_order_relaxed);
    const uint64_t word = uint64_t{entry.identifier.value} << 32 | uint64_t{kind} << kUnitBits | entry.unit.value;
    const size_t slot = slotOf(text, kind);
    const bool firstTaken = _slots.load(slot) != 0;
    const bool secondFree = _slots.load(slot ^ 1) == 0;
    _slots.store(firstTaken && secondFree ? slot ^ 1 : slot, word);
  }

  // Costs nothing when there is nothing to forget.
  void clear() {
    if (!_used.exchange(false, std::memory_order_relaxed)) return;
    for (size_t slot = 0; slot < slotCount(); ++slot) _slots.store(slot, 0);
  }

 private:
  // A word holds the string in its high half, then the kind of question in a byte and the record in 24 bits: units
  // are numbered in fours, so that is over four million records.
  static constexpr int kUnitBits = 24;
  static constexpr uint64_t kUnitMask = (uint64_t{1} << kUnitBits) - 1;
  static constexpr int kMinSlotBits = 10;
  static constexpr size_t kSlotsPerRecord = 4;

  size_t slotCount() const { return size_t{1} << _slotBits; }
  size_t slotOf(std::string_view text, uint8_t kind) const {
    const size_t hash = StringHash{}(text) ^ (size_t{kind} * 0x9e3779b97f4a7c15u);
    return hash >> (std::numeric_limits<size_t>::digits - _slotBits);
  }

  const int _slotBits;
  ZeroedWords _slots;
  std::atomic<bool> _used = false;
};

using TypeIdentifierCache = IdentifierCache<TypeUnit>;
using BundleIdentifierCache = IdentifierCache<BundleUnit>;

}  // namespace quodra
