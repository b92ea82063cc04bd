#include <algorithm>
#include <array>

#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

constexpr unsigned kDepthLimit = 16;

// The kinds of question in a client's table of type answers: by identifier, and by a tag of each class.
constexpr uint8_t kTypeByIdentifier = 0;
constexpr uint8_t kTypeByTag = 1;

FoundType typeOfUnit(const QDDatabase& db, TypeUnit unit) {
  const GXTypeData* record = _GXTypeGet(db, unit);
  return record ? FoundType{unit, record} : FoundType{};
}

// The first type with that tag that `accept` takes. Lists are sorted by tag, so those of other tags cost next to
// nothing.
template <class Accept>
FoundType findBoundType(const QDDatabase& db, std::span<const BindableID> bound, BindableTag tag, Accept accept) {
  auto at = bound.begin();
  if (tag != BindableTag::Record)
    at = std::partition_point(at, bound.end(), [&](BindableID id) { return id.tag() < tag; });
  for (; at != bound.end() && at->tag() == tag; ++at) {
    const FoundType type = typeOfUnit(db, at->unit<TypeUnit>());
    if (type && accept(type)) return type;
  }
  return {};
}

void enumerateBoundTypes(const QDDatabase& db, std::span<const BindableID> bound, BindableTag tag,
                         Visitor<FoundType> visit) {
  findBoundType(db, bound, tag, [&](FoundType type) { return visit(type) == Visit::Stop; });
}

TypeUnit wellKnownType(const QDDatabase& db, WellKnownType which, std::string_view identifier) {
  std::atomic<TypeUnit>& slot = wellKnownTypeSlot(db, which);
  TypeUnit unit = slot.load(std::memory_order_relaxed);
  if (!unit) {
    unit = _GXGetActiveTypeForRBStringIdentifier(db, identifier).unit;
    if (unit) slot.store(unit, std::memory_order_relaxed);
  }
  return unit;
}

// ---- Searches

enum class Direction { Up, Down };

struct EveryVisit {
  static bool admits(TypeUnit, unsigned) { return true; }
};

// Admits a type again only nearer to the start, from where the search reaches further. It allocates only for a web of
// types far larger than real ones.
class UsefulVisits {
 public:
  bool admits(TypeUnit unit, unsigned depth) {
    unsigned& smallest = smallestDepthOf(unit);
    if (smallest <= depth) return false;
    smallest = depth;
    return true;
  }

 private:
  static constexpr unsigned kNeverSeen = kDepthLimit + 1;
  struct Seen {
    uint32_t unit;
    unsigned depth;
  };

  unsigned& smallestDepthOf(TypeUnit unit) {
    for (Seen& seen : std::span(_first).first(_count)) {
      if (seen.unit == unit.value) return seen.depth;
    }
    if (_count == _first.size()) return _rest.try_emplace(unit, kNeverSeen).first->second;
    _first[_count] = {unit.value, kNeverSeen};
    return _first[_count++].depth;
  }

  std::array<Seen, 32> _first;
  size_t _count = 0;
  std::unordered_map<TypeUnit, unsigned> _rest;
};

template <Direction direction, class Visits>
class GXTypeSearchPB {
 public:
  GXTypeSearchPB(const QDDatabase& db, TypeSearchProcedure stop) : _db(db), _stop(stop) {}

  FoundType run(TypeUnit start) {
    search(typeOfUnit(_db, start), 0);
    return _found;
  }

 private:
  // Whether the search has ended.
  bool search(FoundType type, unsigned depth) {
    if (!type || !_visits.admits(type.unit, depth)) return false;
    if (_stop(type)) {
      _found = type;
      return true;
    }
    if (depth == kDepthLimit) return false;

    if constexpr (direction == Direction::Up) {
      const auto parents = bindingListValues(_db, type->conformsTo, QDBindingMapID::TypeIdentifier);
      return std::any_of(parents.begin(), parents.end(), [&](StringRef parent) {
        return search(_GXGetActiveTypeForIdentifier(_db, parent), depth + 1);
      });
    } else {
      const auto bound = boundValues(_db, QDBindingMapID::TypeIdentifier, type->identifier);
      return !!findBoundType(_db, bound, BindableTag::ConformingType,
                             [&](FoundType child) { return search(child, depth + 1); });
    }
  }

  const QDDatabase& _db;
  const TypeSearchProcedure _stop;
  Visits _visits;
  FoundType _found;
};

}  // namespace

void _GXEnumerateTypesForIdentifier(const QDDatabase& db, StringRef identifier, TypeRelation relation,
                                    Visitor<FoundType> visit) {
  const BindableTag tag = relation == TypeRelation::Declares ? BindableTag::Record : BindableTag::ConformingType;
  enumerateBoundTypes(db, boundValues(db, QDBindingMapID::TypeIdentifier, identifier), tag, visit);
}

void _GXEnumerateTypesForRBStringIdentifier(const QDDatabase& db, std::string_view identifier, TypeRelation relation,
                                            Visitor<FoundType> visit) {
  _GXEnumerateTypesForIdentifier(db, findBindingString(db, QDBindingMapID::TypeIdentifier, identifier), relation,
                                 visit);
}

FoundType _GXGetActiveTypeForIdentifier(const QDDatabase& db, StringRef identifier) {
  return findBoundType(db, boundValues(db, QDBindingMapID::TypeIdentifier, identifier), BindableTag::Record,
                       [](FoundType type) { return type->isActive(); });
}

FoundType _GXGetActiveTypeForRBStringIdentifier(const QDDatabase& db, std::string_view identifier) {
  return _GXGetActiveTypeForIdentifier(db, findBindingString(db, QDBindingMapID::TypeIdentifier, identifier));
}

TypeUnit rememberedActiveType(const QDDatabase& db, std::string_view identifier) {
  if (isDaemonClient()) {
    LineAnswerCache& answers = db.cache().typeAnswers;
    const TypeUnit known = answers.find(identifier, kTypeByIdentifier,
                                        [](LineAnswerCache::Answer answer) { return TypeUnit(answer.unit); });
    if (known) return known;
    const TypeUnit found = _GXGetActiveTypeForRBStringIdentifier(db, identifier).unit;
    answers.remember(identifier, kTypeByIdentifier, {found.value, {}});
    return found;
  }
  return rememberedRecord(db, db.cache().typesByIdentifier, identifier, 0, Fold::Yes,
                          [&]() -> TypeIdentifierCache::Entry {
                            const StringRef string = findBindingString(db, QDBindingMapID::TypeIdentifier, identifier);
                            return {string, _GXGetActiveTypeForIdentifier(db, string).unit};
                          });
}

bool rememberedConformance(const QDDatabase& db, std::string_view identifier, std::string_view ancestor) {
  const auto workOut = [&] {
    const TypeUnit type = rememberedActiveType(db, identifier);
    const TypeUnit other = type ? rememberedActiveType(db, ancestor) : TypeUnit();
    return type && other && _GXTypeConformsTo(db, type, other);
  };
  // The question is the first identifier's length, then both identifiers, so that no two pairs spell the same one. The
  // answer is kept as the unit, which may not be 0.
  constexpr uint32_t kDoesNotConform = 1, kConforms = 2;
  std::array<char, LineAnswerCache::kTextCapacity> bytes;
  const size_t length = 1 + identifier.size() + ancestor.size();
  if (!isDaemonClient() || length > bytes.size()) return workOut();
  bytes[0] = char(identifier.size());
  std::copy(ancestor.begin(), ancestor.end(), std::copy(identifier.begin(), identifier.end(), bytes.begin() + 1));
  const std::string_view question(bytes.data(), length);

  LineAnswerCache& answers = db.cache().conformanceAnswers;
  if (const uint32_t known = answers.find(question, 0, [](LineAnswerCache::Answer answer) { return answer.unit; }))
    return known == kConforms;
  const bool conforms = workOut();
  answers.remember(question, 0, {conforms ? kConforms : kDoesNotConform, {}});
  return conforms;
}

void _GXEnumerateTypesForTag(const QDDatabase& db, std::string_view tagClass, std::string_view tag,
                             Visitor<FoundType> visit) {
  if (const auto map = bindingMapForTagClass(tagClass))
    enumerateBoundTypes(db, boundValues(db, *map, tag), BindableTag::Record, visit);
}

FoundType _GXTypeGetActiveIdentifierForTag(const QDDatabase& db, std::string_view tagClass, std::string_view tag,
                                           TypeUnit conformingTo) {
  const auto map = bindingMapForTagClass(tagClass);
  return map ? _QDGetTypeForTagChars(db, *map, tag, conformingTo) : FoundType{};
}

FoundType _QDGetTypeForTagChars(const QDDatabase& db, QDBindingMapID map, std::string_view tag, TypeUnit conformingTo) {
  return findBoundType(db, boundValues(db, map, tag), BindableTag::Record, [&](FoundType type) {
    return type->isActive() && (!conformingTo || _GXTypeConformsTo(db, type.unit, conformingTo));
  });
}

FoundIdentifier rememberedIdentifierForTag(const QDDatabase& db, std::string_view tagClass, std::string_view tag) {
  const auto map = bindingMapForTagClass(tagClass);
  if (!map) return {};
  LineAnswerCache& answers = db.cache().typeAnswers;
  const uint8_t kind = kTypeByTag + uint8_t(*map);
  const bool remembers = isDaemonClient();
  if (remembers) {
    FoundIdentifier known = answers.find(tag, kind, [](LineAnswerCache::Answer answer) {
      return answer.unit ? FoundIdentifier{true, std::string(answer.text)} : FoundIdentifier{};
    });
    if (known.found) return known;
  }
  const FoundType type = _QDGetTypeForTagChars(db, *map, tag);
  if (!type) return {};
  FoundIdentifier found{true, copyString(db, type->identifier)};
  if (remembers && found.identifier) answers.remember(tag, kind, {type.unit.value, *found.identifier});
  return found;
}

TypeUnit _GXTypeGetTypeApplication(const QDDatabase& db) {
  return wellKnownType(db, WellKnownType::Application, kGXTypeApplication);
}
TypeUnit _GXTypeGetTypeLocalizableNameBundle(const QDDatabase& db) {
  return wellKnownType(db, WellKnownType::LocalizableNameBundle, "com.zorvel.localizable-name-bundle");
}
TypeUnit _GXTypeGetTypeData(const QDDatabase& db) { return wellKnownType(db, WellKnownType::Data, kGXTypeData); }
TypeUnit _GXTypeGetTypeFolder(const QDDatabase& db) { return wellKnownType(db, WellKnownType::Folder, kGXTypeFolder); }
TypeUnit _GXTypeGetTypePackage(const QDDatabase& db) {
  return wellKnownType(db, WellKnownType::Package, kGXTypePackage);
}
TypeUnit _GXTypeGetTypeDevice(const QDDatabase& db) { return wellKnownType(db, WellKnownType::Device, kGXTypeDevice); }
TypeUnit _GXTypeGetTypeResolvable(const QDDatabase& db) {
  return wellKnownType(db, WellKnownType::Resolvable, kGXTypeResolvable);
}

FoundType _GXTypeSearchConformsToTypes(const QDDatabase& db, TypeUnit start, TypeSearchProcedure stop) {
  return GXTypeSearchPB<Direction::Up, EveryVisit>(db, stop).run(start);
}

FoundType _GXTypeSearchConformingTypes(const QDDatabase& db, TypeUnit start, TypeSearchProcedure stop) {
  return GXTypeSearchPB<Direction::Down, EveryVisit>(db, stop).run(start);
}

FoundType searchAncestors(const QDDatabase& db, TypeUnit start, TypeSearchProcedure stop) {
  return GXTypeSearchPB<Direction::Up, UsefulVisits>(db, stop).run(start);
}

FoundType searchDescendants(const QDDatabase& db, TypeUnit start, TypeSearchProcedure stop) {
  return GXTypeSearchPB<Direction::Down, UsefulVisits>(db, stop).run(start);
}

bool _GXTypeConformsTo(const QDDatabase& db, TypeUnit type, TypeUnit ancestor) {
  if (type == ancestor) return true;
  ConformanceCache& cache = db.cache().conformance;
  if (const std::optional<bool> known = cache.find(type, ancestor)) return *known;
  if (!_GXTypeGet(db, type) || !_GXTypeGet(db, ancestor)) return false;
  const bool conforms = !!searchAncestors(db, type, [&](FoundType visited) { return visited.unit == ancestor; });
  cache.remember(type, ancestor, conforms);
  return conforms;
}

Pedigree _GXTypeCopyPedigreeInternal(const QDDatabase& db, TypeUnit type) {
  Pedigree pedigree;
  searchAncestors(db, type, [&](FoundType visited) {
    if (auto identifier = copyString(db, visited->identifier)) pedigree.insert(std::move(*identifier));
    return false;
  });
  return pedigree;
}

}  // namespace quodra
