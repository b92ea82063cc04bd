// Remembered answers to "which record does this identifier lead to?", so that a question asked again takes neither the
// search for the identifier's string nor that of its binding. Each answer is a single word in a table whose size is
// fixed when its database is opened, so any number of threads ask and tell without a lock. An answer may be pushed
// out by another, and is then looked up again.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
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

// The same answers for a store that never changes, kept as where the record and its identifier's string lie in the
// image: a question asked again reads its line of slots, then the record and the string side by side, and no index of
// the store. An identifier's answers lie in the four slots of its line, or, when those are taken, of the next. A slot
// is two words, the answer and a hint: the answer (the record's place, a fingerprint of the identifier and the kind of
// question) is one word, so it is never a mixture of two; the record's unit and the string's place are the other, which
// a slot read while another thread writes it may take from another answer. The caller checks, as it checks the bytes
// of any read, that the unit at the record's place is that record and the string at its place the record's identifier,
// and searches when they are not.
class RecordPlaceCache {
 public:
  // The record, where it lies and where its identifier's string lies. The string's place is 0 when the slot does not
  // keep it, as for a string held in its reference.
  struct Places {
    uint32_t unit;
    uint32_t record;
    uint32_t string;
  };

  // Sized once, for a database with this many records: four to eight slots for each, so that a line seldom has more
  // identifiers than ways, 8 KiB at the least and `largestSize` at the most.
  explicit RecordPlaceCache(size_t recordCount = 0, size_t largestSize = size_t{512} << 10)
      : _slotBits(std::clamp(int(std::bit_width(recordCount * kSlotsPerRecord)), kMinSlotBits,
                             std::max(kMinSlotBits, int(std::bit_width(largestSize / kSlotSize)) - 1))),
        _words(2 * slotCount()) {}

  // What `accept(places)` gives for the first of the slots of `text` that holds an answer to a question of this
  // kind and that it accepts; else what it gives for none. A slot of another identifier is mostly passed over by its
  // fingerprint, without a read of its record.
  template <class Accept>
  auto find(std::string_view text, uint8_t kind, Accept accept) const -> decltype(accept(Places{})) {
    const size_t hash = hashOf(text, kind);
    const size_t first = firstSlotOf(hash);
    for (size_t way = first; way < first + kProbes; ++way) {
      const uint64_t word = _words.load(2 * (way & slotMask()));
      if (word == 0) break;
      if ((word & kLowMask) != (fingerprintOf(hash) | kind)) continue;
      const uint64_t hint = _words.load(2 * (way & slotMask()) + 1);
      if (auto found = accept(Places{uint32_t(hint >> 32), uint32_t(word >> kPlaceShift) * 4, uint32_t(hint)}))
        return found;
    }
    return accept(Places{});
  }

  // Whether a slot of `text` holds an answer to a question of this kind, for whichever identifier.
  bool holds(std::string_view text, uint8_t kind) const {
    const size_t first = firstSlotOf(hashOf(text, kind));
    for (size_t way = first; way < first + kProbes; ++way) {
      const uint64_t word = _words.load(2 * (way & slotMask()));
      if (word == 0) return false;
      if ((word & 0xff) == kind) return true;
    }
    return false;
  }

  // The first empty slot of the identifier's line or the next is taken; when none is, the one of its own line that its
  // hash picks is pushed out. No slot is emptied but by clearing them all, so a search stops at the first empty one. A
  // record that does not lie on a four-byte boundary is not remembered.
  void remember(std::string_view text, uint8_t kind, Places places) {
    if (places.record == 0 || places.record % 4 != 0) return;
    if (!_used.load(std::memory_order_relaxed)) _used.store(true, std::memory_order_relaxed);
    const size_t hash = hashOf(text, kind);
    const size_t first = firstSlotOf(hash);
    size_t way = first + (hash >> kPlaceShift) % kWays;
    for (size_t free = first; free < first + kProbes; ++free) {
      if (_words.load(2 * (free & slotMask())) == 0) {
        way = free & slotMask();
        break;
      }
    }
    _words.store(2 * way + 1, uint64_t{places.unit} << 32 | places.string);
    _words.store(2 * way, uint64_t{places.record / 4} << kPlaceShift | fingerprintOf(hash) | kind);
  }

  // Costs nothing when there is nothing to forget.
  void clear() {
    if (!_used.exchange(false, std::memory_order_relaxed)) return;
    for (size_t word = 0; word < 2 * slotCount(); ++word) _words.store(word, 0);
  }

 private:
  // The answer holds, from the top, the record's place in words (30 bits, as an image is at most 4 GiB), 26 bits of
  // the identifier's hash and the kind of question.
  static constexpr int kPlaceShift = 34;
  static constexpr uint64_t kLowMask = (uint64_t{1} << kPlaceShift) - 1;
  static constexpr size_t kSlotSize = 2 * sizeof(uint64_t);
  static constexpr int kMinSlotBits = 9;
  static constexpr size_t kSlotsPerRecord = 4;
  static constexpr size_t kWays = 64 / kSlotSize;  // The slots of a line.
  static constexpr size_t kProbes = 2 * kWays;

  static size_t hashOf(std::string_view text, uint8_t kind) {
    return StringHash{}(text) ^ (size_t{kind} * 0x9e3779b97f4a7c15u);
  }
  // The line takes the hash's high bits, the fingerprint its low ones, above the kind's byte.
  static uint64_t fingerprintOf(size_t hash) { return uint64_t{hash} & kLowMask & ~uint64_t{0xff}; }
  size_t slotCount() const { return size_t{1} << _slotBits; }
  size_t slotMask() const { return slotCount() - 1; }
  size_t firstSlotOf(size_t hash) const {
    return hash >> (std::numeric_limits<size_t>::digits - _slotBits) & ~(kWays - 1);
  }

  const int _slotBits;
  ZeroedWords _words;
  std::atomic<bool> _used = false;
};

// Answers for a store that never changes, each held whole in one cache line: the question's text, the record and the
// answer's text, so that a question asked again reads that line and nothing of the store. Only an answer whose two
// texts fit is remembered; a question is matched by its exact bytes. A slot is filled once: a writer claims its first
// word, writes the rest and then publishes the first, so a reader that finds it published reads one answer whole. A
// reader also finds the first word unchanged after it has read the rest, and the rest agreeing with their checksum, so
// that clearing the table while a slot is read or filled gives nothing rather than a mixture. When the slots of a
// question's four lines are taken, it is not remembered.
class LineAnswerCache {
 public:
  static constexpr size_t kTextCapacity = 48;

  struct Answer {
    uint32_t unit;
    std::string_view text;  // Valid while the caller's `accept` runs.
  };

  // Sized once, for a database with this many answers to keep: two slots for each, `largestSize` at the most.
  explicit LineAnswerCache(size_t answerCount = 0, size_t largestSize = size_t{2} << 20)
      : _slotBits(std::clamp(int(std::bit_width(answerCount * kSlotsPerAnswer)), kMinSlotBits,
                             std::max(kMinSlotBits, int(std::bit_width(largestSize / kSlotSize)) - 1))),
        _words(kSlotWords * slotCount()) {}

  // What `accept(answer)` gives for the answer remembered for `question` and questions of this kind, else what it
  // gives for none (a unit of 0).
  template <class Accept>
  auto find(std::string_view question, uint8_t kind, Accept accept) const -> decltype(accept(Answer{0, {}})) {
    const uint64_t tag = tagOf(question, kind);
    for (size_t probe = 0; probe < kProbes; ++probe) {
      const size_t first = kSlotWords * ((slotOf(tag) + probe) & slotMask());
      const uint64_t published = _words.loadPublished(first);
      if (published == 0) break;
      if (published != tag) continue;
      Slot slot;
      for (size_t word = 1; word < kSlotWords; ++word) slot.words[word - 1] = _words.load(first + word);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (_words.load(first) != tag) break;
      if (slot.words[0] >> 48 != checksumOf(slot)) continue;
      const size_t questionLength = slot.words[0] >> 32 & 0xff;
      const size_t answerLength = slot.words[0] >> 40 & 0xff;
      if (questionLength != question.size() || questionLength + answerLength > kTextCapacity) continue;
      const std::string_view text(reinterpret_cast<const char*>(&slot.words[1]), questionLength + answerLength);
      if (text.substr(0, questionLength) != question) continue;
      return accept(Answer{uint32_t(slot.words[0]), text.substr(questionLength)});
    }
    return accept(Answer{0, {}});
  }

  // Remembers the record and the answer's text for the question, unless they do not fit, the unit is 0 or the
  // question has an answer already. Whether the table holds an answer to the question now.
  bool remember(std::string_view question, uint8_t kind, Answer answer) {
    if (answer.unit == 0 || question.size() + answer.text.size() > kTextCapacity) return false;
    if (!_used.load(std::memory_order_relaxed)) _used.store(true, std::memory_order_relaxed);
    const uint64_t tag = tagOf(question, kind);
    for (size_t probe = 0; probe < kProbes; ++probe) {
      const size_t first = kSlotWords * ((slotOf(tag) + probe) & slotMask());
      if (_words.load(first) == tag) return true;
      if (!_words.claim(first, kClaimed)) continue;
      Slot slot{};
      slot.words[0] = uint64_t{answer.text.size()} << 40 | uint64_t{question.size()} << 32 | answer.unit;
      char* const text = reinterpret_cast<char*>(&slot.words[1]);
      // An empty view may point nowhere, which copying must not be given.
      std::copy(question.begin(), question.end(), text);
      std::copy(answer.text.begin(), answer.text.end(), text + question.size());
      slot.words[0] |= checksumOf(slot) << 48;
      for (size_t word = 1; word < kSlotWords; ++word) _words.store(first + word, slot.words[word - 1]);
      _words.publish(first, tag);
      return true;
    }
    return false;
  }

  // Costs nothing when there is nothing to forget.
  void clear() {
    if (!_used.exchange(false, std::memory_order_relaxed)) return;
    for (size_t word = 0; word < kSlotWords * slotCount(); ++word) _words.store(word, 0);
  }

 private:
  // A slot is a line: the published word, then the unit, the two lengths and the checksum, then the texts.
  static constexpr size_t kSlotWords = 8;
  static constexpr size_t kSlotSize = kSlotWords * sizeof(uint64_t);
  struct Slot {
    uint64_t words[kSlotWords - 1];
  };
  static_assert(sizeof(uint64_t) + kTextCapacity == kSlotSize - sizeof(uint64_t));
  // The table is always mapped, so its slots lie on lines.
  static constexpr int kMinSlotBits = std::bit_width(ZeroedWords::kSmallestMapping / kSlotSize) - 1;
  static constexpr size_t kSlotsPerAnswer = 2;
  static constexpr size_t kProbes = 4;
  static constexpr uint64_t kClaimed = 0xff;  // A published tag has its ninth bit set.

  // Of all but the checksum's own bits.
  static uint64_t checksumOf(const Slot& slot) {
    uint64_t sum = slot.words[0] & ((uint64_t{1} << 48) - 1);
    for (size_t word = 1; word < kSlotWords - 1; ++word) sum = (sum ^ slot.words[word]) * 0x9E3779B97F4A7C15;
    return sum >> 48;
  }

  // The hash's high bits pick the slot; the whole word, with the kind in its low byte, tells questions apart.
  static uint64_t tagOf(std::string_view question, uint8_t kind) {
    return (uint64_t{StringHash{}(question)} & ~uint64_t{0xff}) | 0x100 | kind;
  }
  size_t slotCount() const { return size_t{1} << _slotBits; }
  size_t slotMask() const { return slotCount() - 1; }
  size_t slotOf(uint64_t tag) const { return tag >> (std::numeric_limits<uint64_t>::digits - _slotBits); }

  const int _slotBits;
  ZeroedWords _words;
  std::atomic<bool> _used = false;
};

}  // namespace quodra
