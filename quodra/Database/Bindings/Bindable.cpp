#include <algorithm>
#include <cstring>

#include <quodra/Base/TWStore/TWBindableKeyMap.h>
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/RankCache.h>
#include <quodra/Database/Types/TypeRecord.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

// Thousands of records may be bound under one string. So that binding one more stays cheap, only this many at the head
// of the list are compared, or given a new generation, one by one.
constexpr size_t kHeadLength = 64;

constexpr uint32_t kGenerationOffset = offsetof(QDClaimData, generation);
static_assert(offsetof(GXTypeData, generation) == kGenerationOffset);

std::span<const BindableID> head(std::span<const BindableID> bound) {
  return bound.first(std::min(bound.size(), kHeadLength));
}

bool contains(std::span<const BindableID> bound, BindableID id) {
  return std::find(bound.begin(), bound.end(), id) != bound.end();
}

std::span<const BindableID> valuesOf(const TWStringBindings& bindings) {
  return {reinterpret_cast<const BindableID*>(bindings.values.data()), bindings.values.size()};
}

BundleUnit owningBundle(const QDDatabase& db, QDBindingMapID map, BindableID id) {
  if (map == QDBindingMapID::BundleID || map == QDBindingMapID::BundleName || map == QDBindingMapID::ActivityType) {
    return id.unit<BundleUnit>();
  }
  if (bindingInfo(map).tagClass.empty() || id.tag() == BindableTag::HandlerPref) return {};
  const auto bundleOf = [](const auto* record) { return record ? record->bundle : BundleUnit(); };
  return id.tag() == BindableTag::Claim ? bundleOf(_QDClaimGet(db, id.unit<ClaimUnit>()))
                                        : bundleOf(_GXTypeGet(db, id.unit<TypeUnit>()));
}

// A record outranks those of an older copy of its bundle wherever they are, which a bisection would miss.
bool belongsToOneOfSeveralCopies(const QDDatabase& db, QDBindingMapID map, BindableID id) {
  const BundleUnit unit = owningBundle(db, map, id);
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle) return false;
  const auto copies = boundValues<BundleUnit>(db, QDBindingMapID::BundleID, bundle->identifier);
  return std::any_of(copies.begin(), copies.end(), [&](BundleUnit copy) { return copy != unit; });
}

bool isType(BindableID id) { return id.tag() == BindableTag::Record || id.tag() == BindableTag::ConformingType; }

// A record that is being bound, compared with those bound already. Many types conform to a common parent and many
// claims name a common type, so a newcomer is compared with up to a whole head of a list: its record and its bundle's
// are found once, not for each.
class Newcomer {
 public:
  Newcomer(const QDDatabase& db, BindableID id, BindableComparator compare) : _db(db), _id(id), _compare(compare) {
    if (compare != _QDBindableComparePriority) return;
    if (isType(id)) {
      _type = _GXTypeGet(db, id.unit<TypeUnit>());
      if (_type) _bundle = _QDBundleGet(db, _type->bundle);
    } else if (id.tag() == BindableTag::Claim) {
      _claim = _QDClaimGet(db, id.unit<ClaimUnit>());
      if (_claim) _bundle = _QDBundleGet(db, _claim->bundle);
    }
  }

  // What the comparator answers for the newcomer and `other`.
  int compare(BindableID other) const {
    if (other.tag() != _id.tag()) return _compare(_db, _id, other);
    if (_type) {
      const GXTypeData* type = _GXTypeGet(_db, other.unit<TypeUnit>());
      return type ? compareTypePriority(_db, *_type, _bundle, _db, *type) : favour(true, false);
    }
    return compareClaim(other);
  }

  // Where the newcomer goes in a head of values that it does not outrank but for those of a group that it does, when it
  // has the highest tag there and shares none of the keys listed: then the comparator answers for it and each member of
  // a group as for it and any other, their records differing only in what it does not read. Its length when the
  // newcomer outranks none there; nothing when the groups cannot tell.
  std::optional<size_t> placeInHead(RankCache& ranks, const RankCache::Head& head) const {
    if (!head.isGrouped || !_type || !_bundle || _id.tag() != head.tag) return std::nullopt;
    const auto lists = [](const auto& sorted, auto key) {
      return std::binary_search(sorted.begin(), sorted.end(), key);
    };
    if (lists(head.typeIdentifiers, _type->identifier) || lists(head.bundles, _type->bundle)) return std::nullopt;
    if (_bundle->identifier && lists(head.productIdentifiers, _bundle->identifier)) return std::nullopt;
    if (isRealCreator(_bundle->_qvfCreator) && lists(head.creators, _bundle->_qvfCreator)) return std::nullopt;
    size_t place = head.values.size();
    for (const RankCache::Group& group : head.groups) {
      if (group.first < place && compareWithRanked(ranks, {group.representative, head.tag}) == 1) place = group.first;
    }
    return place;
  }

  // The same, for a value that many newcomers are compared with: a type's records are copied out once.
  int compareWithRanked(RankCache& ranks, BindableID other) const {
    if (other.tag() != _id.tag() || !_type) return compare(other);
    const RankCache::Ranked ranked = ranks.find(_db, other.unit<TypeUnit>());
    return ranked.type ? compareTypePriority(_db, *_type, _bundle, _db, *ranked.type, ranked.bundle)
                       : favour(true, false);
  }

 private:
  int compareClaim(BindableID other) const {
    if (_claim) {
      const QDClaimData* claim = _QDClaimGet(_db, other.unit<ClaimUnit>());
      return claim ? compareClaimPriority(_db, *_claim, _bundle, _db, *claim) : favour(true, false);
    }
    return _compare(_db, _id, other);
  }

  const QDDatabase& _db;
  const BindableID _id;
  const BindableComparator _compare;
  // Only for a type or claim in the mixed order; the image is not written while the newcomer lives.
  const GXTypeData* _type = nullptr;
  const QDClaimData* _claim = nullptr;
  const QDBundleData* _bundle = nullptr;
};

size_t insertionIndex(const QDDatabase& db, QDBindingMapID map, StringRef string, std::span<const BindableID> bound,
                      BindableID id, BindableComparator compare) {
  const Newcomer newcomer(db, id, compare);
  const auto staysAhead = [&](BindableID other) { return newcomer.compare(other) != 1; };
  if (bound.size() <= kHeadLength) return std::find_if_not(bound.begin(), bound.end(), staysAhead) - bound.begin();

  // The head of a long list is the same for many newcomers, so its records are copied out of the image once.
  RankCache& ranks = db.cache().ranks;
  ranks.trim();
  const auto headEnd = bound.begin() + kHeadLength;
  const uint64_t key = uint64_t(map) << 32 | string.value;
  if (const std::optional<size_t> place = newcomer.placeInHead(ranks, ranks.head(db, key, head(bound)))) {
    if (*place < kHeadLength) return *place;
  } else {
    const auto found = std::find_if_not(
        bound.begin(), headEnd, [&](BindableID other) { return newcomer.compareWithRanked(ranks, other) != 1; });
    if (found != headEnd) return found - bound.begin();
  }
  if (belongsToOneOfSeveralCopies(db, map, id))
    return std::find_if_not(headEnd, bound.end(), staysAhead) - bound.begin();
  return std::partition_point(headEnd, bound.end(), staysAhead) - bound.begin();
}

Result<> bindFirst(QDDatabase& db, BindableID id, QDBindingMapID map, StringRef string) {
  const ArrayID array = QD_TRY(TWArrayCreate(db.store(), db.schema().arrays, std::array{id}));
  Result<> bound = TWStringBindingSetBindings(db.store(), db.schema().bindings(map), string, array);
  if (!bound) TWArrayDispose(db.store(), db.schema().arrays, array);
  return bound;
}

template <class Record, class Compare>
int compareRecords(const QDDatabase& db, const Record* a, const Record* b, Compare compare) {
  return a && b ? compare(db, *a, db, *b) : favour(a, b);
}

std::optional<TableID> tableWithGenerations(const QDDatabase& db, BindableID id) {
  if (id.tag() == BindableTag::Claim) return db.schema().claimTable;
  if (id.tag() == BindableTag::Record) return db.schema().typeTable;
  return std::nullopt;
}

uint32_t storedGeneration(const QDDatabase& db, BindableID id) {
  const auto generationOf = [](const auto* record) { return record ? record->generation : 0; };
  if (id.tag() == BindableTag::Claim) return generationOf(_QDClaimGet(db, id.unit<ClaimUnit>()));
  return id.tag() == BindableTag::Record ? generationOf(_GXTypeGet(db, id.unit<TypeUnit>())) : 0;
}

// Gives the claims and types at the head of a list a new generation.
void stampHead(QDDatabase& db, std::span<const BindableID> bound) {
  std::array<BindableID, kHeadLength> copy;  // A write may move the list.
  const std::span<const BindableID> stamped = head(bound);
  std::copy(stamped.begin(), stamped.end(), copy.begin());
  const uint32_t generation = nextGeneration(db);
  for (const BindableID id : std::span(copy).first(stamped.size())) _QDBindableSetGeneration(db, id, generation);
}

// A record behind the head of a list was not stamped, and goes by the newest stamp in the head.
uint32_t inheritedGeneration(const QDDatabase& db, BindableID id, QDBindingMapID map, StringRef string) {
  const std::span<const BindableID> bound = boundValues(db, map, string);
  if (!contains(bound.subspan(head(bound).size()), id)) return 0;
  uint32_t newest = 0;
  for (const BindableID stamped : head(bound)) newest = std::max(newest, storedGeneration(db, stamped));
  return newest;
}

}  // namespace

StringRef findBindingString(const QDDatabase& db, QDBindingMapID map, std::string_view text) {
  return _QDDatabaseGetStringForRBString(db, text, bindingInfo(map).fold);
}

void enumerateBoundValues(const QDDatabase& db, QDBindingMapID map, std::string_view text, Visitor<BindableID> visit) {
  const auto visitEach = [&](std::span<const BindableID> values) {
    for (const BindableID value : values) {
      if (visit(value) == Visit::Stop) return;
    }
  };
  if (!isDaemonClient()) return visitEach(boundValues(db, map, text));

  // The line holds the values' bytes as its answer, and their count as its unit.
  LineAnswerCache& answers = db.cache().boundValues;
  std::array<BindableID, LineAnswerCache::kTextCapacity / sizeof(BindableID)> kept;
  const size_t count = answers.find(text, uint8_t(map), [&](LineAnswerCache::Answer answer) -> size_t {
    if (answer.unit == 0 || answer.text.size() != answer.unit * sizeof(BindableID)) return 0;
    std::memcpy(kept.data(), answer.text.data(), answer.text.size());
    return answer.unit;
  });
  if (count) return visitEach(std::span(kept).first(count));
  const std::span<const BindableID> bound = boundValues(db, map, text);
  answers.remember(text, uint8_t(map),
                   {uint32_t(bound.size()), {reinterpret_cast<const char*>(bound.data()), bound.size_bytes()}});
  visitEach(bound);
}

std::optional<QDBindingMapID> bindingMapForTagClass(std::string_view tagClass) {
  if (tagClass.empty()) return std::nullopt;
  for (uint32_t index = 0; index < kQDBindingInfo.size(); ++index) {
    const std::string_view known = kQDBindingInfo[index].tagClass;
    if (known == tagClass || equalIgnoringASCIICase(known, tagClass)) return QDBindingMapID{index};
  }
  return std::nullopt;
}

Result<> _QDBindableActivate(QDDatabase& db, BindableID id, QDBindingMapID map, StringRef string,
                             BindableComparator compare, BumpGenerations bump, MaybeBound maybeBound) {
  if (!id) return fail(Status::BadParameter);
  if (!string) return {};
  const Result<TWStringBindings> bindings = TWStringBindingGetBindings(db.store(), db.schema().bindings(map), string);
  if (bindings.is(Status::NotFound)) return bindFirst(db, id, map, string);
  if (!bindings) return bindings.status();

  // The list is read once. No comparison reads a generation, so the place is found before the stamps' writes may move
  // the list, which are still made before the value goes in.
  const std::span<const BindableID> bound = valuesOf(*bindings);
  const bool isBound = maybeBound == MaybeBound::Yes && contains(bound, id);
  const size_t index = isBound ? 0 : insertionIndex(db, map, string, bound, id, compare);
  if (bump == BumpGenerations::Yes) stampHead(db, bound);
  if (isBound) return {};
  return TWArrayInsertValueAtIndex(db.store(), db.schema().arrays, bindings->array, index, id);
}

Result<> _QDBindableDeactivate(QDDatabase& db, BindableID id, QDBindingMapID map, StringRef string,
                               BumpGenerations bump) {
  if (!string) return {};
  const TWStringBindings bindings = QD_TRY(TWStringBindingGetBindings(db.store(), db.schema().bindings(map), string));
  const std::span<const BindableID> bound = valuesOf(bindings);
  const size_t end = bound.rend() - std::find(bound.rbegin(), bound.rend(), id);  // Just behind its last position.

  if (end != 0 && bound.size() == 1) {
    QD_TRY(TWStringBindingRemoveBindings(db.store(), db.schema().bindings(map), string));
    TWArrayDispose(db.store(), db.schema().arrays, bindings.array);
  } else {
    if (end != 0) QD_TRY(TWArrayRemoveValueAtIndex(db.store(), db.schema().arrays, bindings.array, end - 1));
    if (bump == BumpGenerations::Yes) bumpBoundGenerations(db, map, string);
  }
  if (end != 0 && bump == BumpGenerations::Yes) _QDBindableSetGeneration(db, id, nextGeneration(db));
  return {};
}

int _QDBindableComparePriority(const QDDatabase& db, BindableID a, BindableID b) {
  if (a.tag() != b.tag()) return a.tag() < b.tag();
  if (a.tag() == BindableTag::HandlerPref) return 0;
  if (a.tag() == BindableTag::Claim) {
    return compareRecords(db, _QDClaimGet(db, a.unit<ClaimUnit>()), _QDClaimGet(db, b.unit<ClaimUnit>()),
                          _QDClaimComparePriority);
  }
  return compareRecords(db, _GXTypeGet(db, a.unit<TypeUnit>()), _GXTypeGet(db, b.unit<TypeUnit>()),
                        _GXTypeComparePriority);
}

Result<BindableKey> addBindableKey(QDDatabase& db, BindableID id) {
  const BindableKey key = TWBindableKeyMapNextKey(db.store(), db.schema().bindableKeyMap);
  QD_TRY(TWMapSetValue(db.store(), db.schema().bindableKeyMap, key, id.word()));
  return key;
}

void removeBindableKey(QDDatabase& db, BindableKey key) {
  TWMapRemoveValue(db.store(), db.schema().bindableKeyMap, key).ignore();
}

BindableID _QDBindableGetBindableIDForBindableKey(const QDDatabase& db, BindableKey key) {
  return std::bit_cast<BindableID>(TWMapGetValue(db.store(), db.schema().bindableKeyMap, key).value_or(0));
}

void _QDBindableSetGeneration(QDDatabase& db, BindableID id, uint32_t generation) {
  if (const std::optional<TableID> table = tableWithGenerations(db, id)) {
    TWStoreWriteToUnit(db.store(), *table, id.unit(), kGenerationOffset, bytesOf(generation)).ignore();
  }
}

uint32_t _QDBindableGetGeneration(const QDDatabase& db, BindableID id) {
  uint32_t generation = storedGeneration(db, id);
  const auto inherit = [&](QDBindingMapID map, StringRef string) {
    generation = std::max(generation, inheritedGeneration(db, id, map, string));
  };
  const auto inheritFromList = [&](BindingListUnit list) {
    for (const BindingKey& key : copyBindingKeys(db, list)) inherit(key.map, key.string);
  };
  if (id.tag() == BindableTag::Claim) {
    if (const QDClaimData* claim = _QDClaimGet(db, id.unit<ClaimUnit>())) inheritFromList(claim->bindings);
  } else if (id.tag() == BindableTag::Record) {
    if (const GXTypeData* type = _GXTypeGet(db, id.unit<TypeUnit>())) {
      inherit(QDBindingMapID::TypeIdentifier, type->identifier);
      inheritFromList(type->tags);
    }
  }
  return generation;
}

void bumpBoundGenerations(QDDatabase& db, QDBindingMapID map, StringRef string) {
  stampHead(db, boundValues(db, map, string));
}

}  // namespace quodra
