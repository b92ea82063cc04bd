// The binding tables lead from a string to the records bound to it, best first. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/QDDatabase.h>

namespace quodra {

// In the order in which they are kept under one string.
enum class BindableTag : uint32_t {
  Record = 0,  // A type that declares the string or is tagged with it; in their own tables a bundle or plug-in.
  HandlerPref = 1,
  Claim = 2,
  ConformingType = 3,
};

// A unit identifier with a tag in its low two bits. Any unit converts to one.
class BindableID {
 public:
  constexpr BindableID() = default;
  constexpr BindableID(UnitID unit) : _word(unit.value) {}
  constexpr BindableID(HandlerPrefUnit unit) : BindableID(unit, BindableTag::HandlerPref) {}
  constexpr BindableID(ClaimUnit unit) : BindableID(unit, BindableTag::Claim) {}
  constexpr BindableID(UnitID unit, BindableTag tag) : _word(unit.value | static_cast<uint32_t>(tag)) {}

  constexpr uint32_t word() const { return _word; }
  constexpr BindableTag tag() const { return static_cast<BindableTag>(_word & kTagMask); }
  template <class Unit = UnitID>
  constexpr Unit unit() const {
    return Unit(_word & ~kTagMask);
  }
  constexpr explicit operator bool() const { return _word != 0; }
  friend constexpr bool operator==(BindableID, BindableID) = default;

 private:
  static constexpr uint32_t kTagMask = 3;

  uint32_t _word = 0;
};

// Every claim, type and handler preference has one, which leads back to it. The first key is 0.
using BindableKey = uint32_t;

// A string and the table that it is a key of.
struct BindingKey {
  StringRef string;
  QDBindingMapID map;
};

// ---- Lookups. They give views into the image, allocate nothing and find nothing under the zero reference.

// Only for the tables of bundles, plug-ins and extension points may Word be a unit type; the others mix tags.
template <StoredWord Word = BindableID>
std::span<const Word> boundValues(const QDDatabase& db, QDBindingMapID map, StringRef string) {
  if (!string) return {};
  return TWStringBindingGetValues<Word>(db.store(), db.schema().bindings(map), string);
}

// The reference of `text` in the spelling that the table uses.
StringRef findBindingString(const QDDatabase& db, QDBindingMapID map, std::string_view text);

template <StoredWord Word = BindableID>
std::span<const Word> boundValues(const QDDatabase& db, QDBindingMapID map, std::string_view text) {
  return boundValues<Word>(db, map, findBindingString(db, map, text));
}

// Calls `visit` with each value that boundValues() gives for `text`, until it stops. A client, whose snapshot never
// changes, remembers them beside it with the question, in one line when they fit, so that asking again reads neither
// the index of strings nor the bound array.
void enumerateBoundValues(const QDDatabase& db, QDBindingMapID map, std::string_view text, Visitor<BindableID> visit);

// The table whose keys are tags of that class, whatever its case.
std::optional<QDBindingMapID> bindingMapForTagClass(std::string_view tagClass);

// ---- Binding

// Answers 1 when the first ranks above the second.
using BindableComparator = int (*)(const QDDatabase&, BindableID, BindableID);

// Whether the claims and types already bound to the string get a new generation.
enum class BumpGenerations : bool { No, Yes };

// Whether `id` may be bound to the string already. No only for a record that was just stored and that nothing has bound
// under this string yet: the store never hands out a unit identifier twice, so no list holds it, and a list that
// thousands share is not searched for it.
enum class MaybeBound : bool { No, Yes };

// Binds `id` before the first value that it outranks, unless it is bound already. The zero string is passed over.
Result<> _QDBindableActivate(QDDatabase& db, BindableID id, QDBindingMapID map, StringRef string,
                             BindableComparator compare, BumpGenerations bump = BumpGenerations::No,
                             MaybeBound maybeBound = MaybeBound::Yes);

// NotFound when nothing at all is bound to the string. The zero string is passed over.
Result<> _QDBindableDeactivate(QDDatabase& db, BindableID id, QDBindingMapID map, StringRef string,
                               BumpGenerations bump = BumpGenerations::No);

// The order of the tables that mix tags. It answers 0, not -1, when `a` has the higher tag.
int _QDBindableComparePriority(const QDDatabase& db, BindableID a, BindableID b);

// One step of such an order: 1 or -1 when just one side has what it asks for.
constexpr int favour(bool aHasIt, bool bHasIt) { return int{aHasIt} - int{bHasIt}; }

// For work that goes on after a step has failed.
inline void keepFirstFailure(Result<>& outcome, Result<> step) {
  if (outcome) outcome = std::move(step);
}

// ---- Keys

// Hands out the next key and maps it to `id`.
Result<BindableKey> addBindableKey(QDDatabase& db, BindableID id);
void removeBindableKey(QDDatabase& db, BindableKey key);
BindableID _QDBindableGetBindableIDForBindableKey(const QDDatabase& db, BindableKey key);

// Stores a claim, type or handler preference with a fresh key and generation 1. A failure leaves nothing behind.
template <StoredRecord Record>
Result<UnitOf<Record>> addBindableRecord(QDDatabase& db, TableID table, Record record) {
  const UnitOf<Record> unit = TWStoreAllocRecord(db.store(), table, record);
  if (!unit) return fail(Status::OutOfSpace);
  const Result<BindableKey> key = addBindableKey(db, unit);
  if (!key) {
    TWStoreFreeUnit(db.store(), table, unit);
    return fail(key.error());
  }
  record.key = *key;
  record.generation = 1;
  QD_TRY(TWStoreWriteRecord(db.store(), table, unit, record));
  return unit;
}

// ---- Generations. That of a claim or type changes whenever an answer worked out for it may have. Ask for it here: the
// field in the record lags when the record is far down a long list.

// Claims and types only; for anything else the getter answers 0.
void _QDBindableSetGeneration(QDDatabase& db, BindableID id, uint32_t generation);
uint32_t _QDBindableGetGeneration(const QDDatabase& db, BindableID id);

inline uint32_t nextGeneration(const QDDatabase& db) { return TWStoreGetGeneration(db.store()) + 1; }
void bumpBoundGenerations(QDDatabase& db, QDBindingMapID map, StringRef string);

}  // namespace quodra
