#include <quodra/Base/Defaults.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// The bundle's identifier that a match of this kind compares.
StringRef identifierOf(IdentifierMatch match, const QDBundleData& bundle) {
  if (match == IdentifierMatch::Companion) return bundle.companionAppID;
  return match == IdentifierMatch::Exact ? bundle.exactIdentifier : bundle.identifier;
}

// The criteria, with the identifier looked up in the store.
class BundleMatcher {
 public:
  BundleMatcher(const QDDatabase& db, const BundleCriteria& criteria)
      : _db(db),
        _criteria(criteria),
        _identifier(
            criteria.storedIdentifier && criteria.match == IdentifierMatch::Exact
                ? criteria.storedIdentifier
                : _QDDatabaseGetStringForRBString(db, criteria.identifier,
                                                  criteria.match == IdentifierMatch::Folded ? Fold::Yes : Fold::No)) {}

  std::span<const BundleUnit> candidates() const {
    if (_criteria.name && !_criteria.name->empty())
      return boundValues<BundleUnit>(_db, QDBindingMapID::BundleName, *_criteria.name);
    // Bound in the spelling that folding gives, which is the exact one already when folding changes nothing.
    const bool isBoundSpelling = _criteria.match != IdentifierMatch::Exact ||
                                 bindingInfo(QDBindingMapID::BundleID).fold == Fold::No ||
                                 !hasASCIIUppercase(_criteria.identifier);
    if (!isBoundSpelling) return boundValues<BundleUnit>(_db, QDBindingMapID::BundleID, _criteria.identifier);
    return boundValues<BundleUnit>(_db, QDBindingMapID::BundleID, _identifier);
  }

  bool admits(const QDBundleData& bundle) const {
    return admitsEitherKind(bundle) && isPlaceholder(bundle) == _criteria.options.has(BundleLookupOption::Placeholders);
  }

  // Whether it meets the criteria, placeholder or not.
  bool admitsEitherKind(const QDBundleData& bundle) const {
    if (!_criteria.identifier.empty() && (!_identifier || identifierOf(_criteria.match, bundle) != _identifier))
      return false;
    if (isRealCreator(_criteria.creator) && bundle._qvfCreator != _criteria.creator) return false;
    if (_criteria.name && _criteria.name->empty() && bundle.filename) return false;
    if (_criteria.version != kQDVersionNumberNull && bundle._version != _criteria.version) return false;
    return admits(bundle._clas);
  }

  // The identifier in the spelling that the bundles' identifiers are compared in.
  StringRef identifier() const { return _identifier; }

 private:
  bool admits(QDBundleClass bundleClass) const {
    if (_criteria.bundleClass == QDBundleClass::None) return bundleClass != QDBundleClass::SystemPlaceholder;
    return bundleClass == _criteria.bundleClass;
  }

  const QDDatabase& _db;
  const BundleCriteria& _criteria;
  const StringRef _identifier;
};

// A question by identifier alone, apart from class and placeholders, has one answer in a snapshot that never changes,
// which a client's is: its kind, never 0, names the question in the table of bundles remembered by identifier.
std::optional<uint8_t> rememberedKind(const BundleCriteria& criteria) {
  if (criteria.identifier.empty() || criteria.name || isRealCreator(criteria.creator) ||
      criteria.version != kQDVersionNumberNull || !isDaemonClient())
    return std::nullopt;
  static_assert(uint32_t(QDBundleClass::SystemPlaceholder) < 31);
  return uint8_t(1 + (uint32_t(criteria.match) | uint32_t(criteria.options.has(BundleLookupOption::Placeholders)) << 2 |
                      uint32_t(criteria.bundleClass) << 3));
}

bool checksNodes(const BundleCriteria& criteria) {
  return !criteria.options.has(BundleLookupOption::SkipNodeCheck) && _QDDefaults::sharedInstance().isServer();
}

// Whether `unit`, which the matcher has admitted, becomes the best found so far. A node check may refresh a container,
// and a write may move the image, so `bundle` is not used after it.
bool isBetter(QDDatabase& db, BundleUnit unit, const QDBundleData& bundle, BundleUnit best, bool checks) {
  if (best && _QDBundleComparePriority(db, &bundle, db, _QDBundleGet(db, best)) != 1) return false;
  return !checks || _QDBundleCheckNode(db, unit);
}

// Calls `visit` with each candidate that has a record, and with whether its node is to be checked. A node check may
// write, and a write may move the image that the matcher's candidates lie in, so they are copied first then.
template <class Visit>
void visitCandidates(QDDatabase& db, const BundleMatcher& matcher, const BundleCriteria& criteria, Visit visit) {
  std::span<const BundleUnit> candidates = matcher.candidates();
  const bool checks = checksNodes(criteria);
  std::vector<BundleUnit> copy;
  if (checks) candidates = copy = std::vector(candidates.begin(), candidates.end());
  for (const BundleUnit unit : candidates) {
    if (const QDBundleData* bundle = _QDBundleGet(db, unit)) visit(unit, *bundle, checks);
  }
}

BundleUnit findBest(QDDatabase& db, const BundleMatcher& matcher, const BundleCriteria& criteria) {
  BundleUnit best;
  visitCandidates(db, matcher, criteria, [&](BundleUnit unit, const QDBundleData& bundle, bool checks) {
    if (matcher.admits(bundle) && isBetter(db, unit, bundle, best, checks)) best = unit;
  });
  return best;
}

// The same for each kind at once: the candidates are the same for both.
BundlesOfBothKinds findBestOfBothKinds(QDDatabase& db, const BundleMatcher& matcher, const BundleCriteria& criteria) {
  BundlesOfBothKinds best;
  visitCandidates(db, matcher, criteria, [&](BundleUnit unit, const QDBundleData& bundle, bool checks) {
    if (!matcher.admitsEitherKind(bundle)) return;
    BundleUnit& bestOfKind = isPlaceholder(bundle) ? best.placeholder : best.other;
    if (isBetter(db, unit, bundle, bestOfKind, checks)) bestOfKind = unit;
  });
  return best;
}

// Every registration comes here, mostly with a file name that the store has never seen and that needs no search. The
// scan is for bundles that are not bound.
BundleUnit findWithFileName(const QDDatabase& db, std::string_view path,
                            FunctionRef<bool(const QDBundleData&)> matches) {
  const StringRef filename = _QDDatabaseGetStringForRBString(db, lastPathComponent(path), Fold::Yes);
  if (!filename) return {};

  const auto bound = boundValues<BundleUnit>(db, QDBindingMapID::BundleName, filename);
  for (const BundleUnit unit : std::vector(bound.begin(), bound.end())) {  // `matches` may refresh a container.
    const QDBundleData* bundle = _QDBundleGet(db, unit);
    if (bundle && bundle->filename == filename && matches(*bundle)) return unit;
  }
  BundleUnit found;
  enumerateBundles(db, [&](BundleUnit unit, const QDBundleData& bundle) {
    if (bundle.filename == filename && matches(bundle)) found = unit;
    return found ? Visit::Stop : Visit::Continue;
  });
  return found;
}

bool isMountedVolume(QDDatabase& db, ContainerUnit unit, uint64_t volumeIdentifier) {
  const Result<QDContainerData> container = _QDContainerCheckState(db, unit);
  return container && container->mountState == MountState::Mounted && container->volumeIdentifier == volumeIdentifier;
}

}  // namespace

// What this reads of a bundle besides its product and version is what bundleRankClass() gives.
int _QDBundleComparePriority(const QDDatabase& dbA, const QDBundleData* a, const QDDatabase& dbB,
                             const QDBundleData* b) {
  if (a == b || !a || !b) return favour(a, b);

  const auto having = [&](ItemFlag flag) { return favour(a->_itemFlags.has(flag), b->_itemFlags.has(flag)); };
  if (const int order = having(ItemFlag::UnsupportedFormat)) return -order;
  if (const int order = having(ItemFlag::NativeApp)) return order;
  if (const int order = having(ItemFlag::PrefersClassic)) return -order;

  if (&dbA != &dbB || a->container != b->container) {
    const int order =
        _QDContainerComparePriority(_QDContainerGet(dbA, a->container), _QDContainerGet(dbB, b->container));
    if (order) return order;
  }
  if (areCopiesOfOneProduct(*a, *b) && a->_version != b->_version) {
    return _QDVersionNumberCompare(a->_version, b->_version);
  }
  return favour(a->_bundleFlags.has(BundleFlag::ZorvelInternal), b->_bundleFlags.has(BundleFlag::ZorvelInternal));
}

BundleRankClass bundleRankClass(const QDBundleData& bundle) {
  constexpr ItemFlags kRanked = ItemFlag::UnsupportedFormat | ItemFlag::NativeApp | ItemFlag::PrefersClassic;
  return {bundle._itemFlags & kRanked, bundle.container, bundle._bundleFlags.has(BundleFlag::ZorvelInternal)};
}

bool areCopiesOfOneProduct(const QDBundleData& a, const QDBundleData& b) {
  return (a.identifier && a.identifier == b.identifier) ||
         (isRealCreator(a._qvfCreator) && a._qvfCreator == b._qvfCreator);
}

int _QDBundleComparePriority_BindableComparitor(const QDDatabase& db, BindableID a, BindableID b) {
  return _QDBundleComparePriority(db, _QDBundleGet(db, a.unit<BundleUnit>()), db,
                                  _QDBundleGet(db, b.unit<BundleUnit>()));
}

namespace {

// The answer that the client's table holds for a question of this kind: the bundle record at a remembered place, when
// its identifier for the question's kind of match is a string that spells the question's identifier. The string is
// read at the place kept beside the record, or else found by the store. So another spelling, a slot that another
// identifier shares, or damaged bytes at either place never give another identifier's bundle; the table is built
// anew with each snapshot, so a place always lies in the image it was taken from.
FoundBundleRecord rememberedBundle(const QDDatabase& db, const BundleCriteria& criteria, uint8_t kind) {
  const bool folds = criteria.match == IdentifierMatch::Folded;
  return db.cache().bundlesByIdentifier.find(
      criteria.identifier, kind, [&](RecordPlaceCache::Places places) -> FoundBundleRecord {
        const BundleUnit unit(places.unit);
        const QDBundleData* record = TWStoreGetRecordAtPlace<QDBundleData>(db.store(), unit, places.record);
        if (!record) return {};
        const StringRef string = identifierOf(criteria.match, *record);
        if (!string) return {};
        const StringCharacters characters = places.string
                                                ? TWStringGetCharactersAtPlace(db.store(), string, places.string)
                                                : stringCharacters(db, string);
        const bool spells = characters && (characters == criteria.identifier ||
                                           (folds && equalIgnoringASCIICase(characters, criteria.identifier)));
        return spells ? FoundBundleRecord{unit, record} : FoundBundleRecord();
      });
}

// Remembers where the answer lies, when there is one.
void rememberBundle(const QDDatabase& db, const BundleCriteria& criteria, uint8_t kind, const BundleMatcher& matcher,
                    BundleUnit best) {
  if (!best || !matcher.identifier()) return;
  const uint32_t place = TWStoreGetUnitPlace(db.store(), db.schema().bundleTable, best);
  db.cache().bundlesByIdentifier.remember(
      criteria.identifier, kind,
      {best.value, place, TWStringGetPlace(db.store(), db.schema().strings, matcher.identifier())});
}

// The remembered answer, with its record; else the unit that the search finds, which is then remembered.
FoundBundleRecord findBundle(QDDatabase& db, const BundleCriteria& criteria) {
  const std::optional<uint8_t> kind = rememberedKind(criteria);
  if (kind) {
    if (const FoundBundleRecord remembered = rememberedBundle(db, criteria, *kind)) return remembered;
  }
  const BundleMatcher matcher(db, criteria);
  const BundleUnit best = findBest(db, matcher, criteria);
  if (kind) rememberBundle(db, criteria, *kind, matcher, best);
  return {best};
}

}  // namespace

Result<BundleUnit> _QDBundleFindWithInfo(const QDContext& context, const BundleCriteria& criteria) {
  const BundleUnit best = findBundle(context.db(), criteria).unit;
  if (!best) return fail(Status::NoRecord);
  return best;
}

FoundBundleRecord _QDBundleFindRecordWithInfo(const QDContext& context, const BundleCriteria& criteria) {
  FoundBundleRecord found = findBundle(context.db(), criteria);
  if (found.unit && !found.record) found.record = _QDBundleGet(context.db(), found.unit);
  return found;
}

BundlesOfBothKinds _QDBundleFindOfBothKinds(const QDContext& context, const BundleCriteria& criteria) {
  BundleCriteria kind = criteria;
  // A client remembers each kind's answer apart.
  if (rememberedKind(criteria)) {
    kind.options.set(BundleLookupOption::Placeholders, true);
    const BundleUnit placeholder = _QDBundleFindWithInfo(context, kind).value_or(BundleUnit());
    kind.options.set(BundleLookupOption::Placeholders, false);
    return {placeholder, _QDBundleFindWithInfo(context, kind).value_or(BundleUnit())};
  }
  return findBestOfBothKinds(context.db(), BundleMatcher(context.db(), criteria), criteria);
}

Result<BundleUnit> _QDBundleFindWithNode(const QDContext& context, const FSNode& node) {
  QDDatabase& db = context.db();
  // A bundle that has left the disk has no volume, and is known by its path alone.
  const Result<uint64_t> volume = node.getVolumeIdentifier();
  const std::string path = volume ? node.canonicalPath() : QD_TRY(_FSNodeGetPath(node));
  const BundleUnit unit = findWithFileName(db, path, [&](const QDBundleData& bundle) {
    return aliasHasPath(db, bundle.alias, path) && (!volume || isMountedVolume(db, bundle.container, *volume));
  });
  if (!unit) return fail(Status::NotFound);
  return unit;
}

BundleUnit _QDBundleFindWithContainerAndAlias(const QDDatabase& db, ContainerUnit container, ByteView bookmark) {
  return findWithFileName(db, FSNodeBookmarkDataCopyPath(bookmark).value_or(""), [&](const QDBundleData& bundle) {
    return (!container || bundle.container == container) && aliasHasBookmark(db, bundle.alias, bookmark);
  });
}

std::vector<BundleUnit> bundlesWithIdentifier(const QDDatabase& db, StringRef identifier) {
  std::vector<BundleUnit> units;
  for (const BundleUnit unit : boundValues<BundleUnit>(db, QDBindingMapID::BundleID, identifier)) {
    const QDBundleData* bundle = _QDBundleGet(db, unit);
    if (bundle && bundle->identifier == identifier) units.push_back(unit);
  }
  return units;
}

bool _QDBundleIsNewestAvailableWithBundleID(const QDContext& context, BundleUnit unit, QDVersionNumber version) {
  const QDDatabase& db = context.db();
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  return !bundle || std::ranges::none_of(bundlesWithIdentifier(db, bundle->identifier),
                                         [&](BundleUnit other) { return _QDBundleGet(db, other)->_version > version; });
}

Result<> _QDEnumerateViableBundlesOfClass(QDContext& context, QDBundleClass bundleClass,
                                          Visitor<BundleUnit, const QDBundleData&> visit) {
  QD_TRY(_QDCheckAllContainerStates(context));
  enumerateBundles(context.db(), [&](BundleUnit unit, const QDBundleData& bundle) {
    const bool wanted = bundleClass == QDBundleClass::None || bundle._clas == bundleClass;
    return wanted && !_QDBundleDataIsInUnsupportedLocation(bundle) ? visit(unit, bundle) : Visit::Continue;
  });
  return {};
}

}  // namespace quodra
