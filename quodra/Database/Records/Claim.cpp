/*
 * Adds and removes claim records along with what they own, decides which of two claims goes first,
 * and finds the claims bound to a text. Adding and removing also mark the document types or URL
 * types as changed. A daemon client looks up a text in its answer cache first, where the claims
 * lie with the places of their records, and uses the index when the line is missing or a place
 * does not hold what it should; other processes use the index each time. Priority is settled by
 * flags, roles and rank, and the bundles are compared only when those tie.
 */
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Core/Hash.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {
namespace {

// A claim counts as much as the first of these that it has.
constexpr Roles kRoleClasses[] = {Role::Shell, Role::Editor, Role::Viewer, Role::Importer | Role::PreviewGenerator,
                                  Role::None};

constexpr FlagName<Role> kRoleNames[] = {
    {Role::Shell, "Shell"},
    {Role::Editor, "Editor"},
    {Role::Viewer, "Viewer"},
    {Role::Importer, "Importer"},
    {Role::PreviewGenerator, "PQGenerator"},
    {Role::None, "None"},
};

constexpr FlagName<ClaimFlag> kFlagNames[] = {
    {ClaimFlag::ZorvelDefault, "zorvel-default"},
    {ClaimFlag::ZorvelInternal, "zorvel-internal"},
    {ClaimFlag::RelativeIconPath, "relative-icon-path"},
    {ClaimFlag::Package, "package"},
    {ClaimFlag::Wildcard, "wildcard"},
    {ClaimFlag::DocumentType, "doc-type"},
    {ClaimFlag::URLType, "url-type"},
    {ClaimFlag::PrivateScheme, "private-scheme"},
    {ClaimFlag::AlwaysAvailable, "always-available"},
    {ClaimFlag::ResolvesCirrexConflicts, "resolves-cirrex-conflicts"},
};

// A claim with both flags marks both kinds as changed, and one with neither marks nothing.
void noteChange(QDDatabase& db, Flags<ClaimFlag> flags) {
  if (flags.has(ClaimFlag::DocumentType)) _QDDatabaseSetDocumentTypesChanged(db, true);
  if (flags.has(ClaimFlag::URLType)) _QDDatabaseSetURLTypesChanged(db, true);
}

int compareRoles(Roles a, Roles b) {
  // The first class that either claim has settles it, even as a tie. Editor with Viewer against
  // Editor alone gives 0 at Editor, and the extra Viewer is never looked at.
  for (const Roles roleClass : kRoleClasses) {
    if (a.has(roleClass) || b.has(roleClass)) return favour(a.has(roleClass), b.has(roleClass));
  }
  return 0;
}

// Absent when only the bundles can tell.
std::optional<int> orderWithoutBundles(const QDDatabase& dbA, const QDClaimData& a, const QDDatabase& dbB,
                                       const QDClaimData& b) {
  const auto favourFlags = [&](Flags<ClaimFlag> flags) { return favour(a.flags.hasAll(flags), b.flags.hasAll(flags)); };
  if (const int order = favourFlags(ClaimFlag::ZorvelDefault)) return order;
  // By now both claims have ZorvelDefault or neither has. ZorvelInternal therefore counts only
  // between two defaults; on a claim that is not a default it changes nothing.
  if (const int order = favourFlags(ClaimFlag::ZorvelDefault | ClaimFlag::ZorvelInternal)) return order;
  if (const int order = compareRoles(a.roles(), b.roles())) return order;
  if (const int order = favour(a.rank > b.rank, b.rank > a.rank)) return order;
  // Claims of one bundle tie without a look at it. The databases must be the same too, because
  // equal units in two databases may stand for different bundles.
  if (&dbA == &dbB && a.bundle == b.bundle) return 0;
  return std::nullopt;
}

}  // namespace

Result<ClaimUnit> _QDClaimAdd(QDDatabase& db, const QDClaimData& record) {
  // Read before the add, because `record` is a reference, and one into the store would not outlast
  // the write.
  const Flags<ClaimFlag> flags = record.flags;
  // A failed add returns here, so nothing is marked as changed and the caller still has the
  // record's contents to release.
  const ClaimUnit unit = QD_TRY(addBindableRecord(db, db.schema().claimTable, record));
  noteChange(db, flags);
  return unit;
}

// Takes the record by value, because each release writes to the store and a reference into it
// could go stale between two of them. The bundle is left alone, since a claim names its bundle but
// does not own it.
void releaseClaimContents(QDDatabase& db, QDClaimData record) {
  releaseString(db, record.name);
  releaseIconFiles(db, record.iconFiles);
  releaseString(db, record.libraryDelegate);
  disposeStringArray(db, record.requiredCapabilities);
  _QDBindingListRelease(db, record.bindings);
}

Result<> _QDClaimRemove(QDDatabase& db, ClaimUnit unit) {
  // A copy, because the steps below write to the store and still need the record's fields.
  const auto record = TWStoreCopyRecord<QDClaimData>(db.store(), db.schema().claimTable, unit);
  if (!record) return fail(Status::NotFound);
  removeBindableKey(db, record->key);
  noteChange(db, record->flags);
  // The list has to be deactivated while it still exists, so this comes before the contents are
  // released. A failure is kept and returned at the end, so that the contents and the unit are
  // freed in any case.
  Result<> unbound = _QDBindingListDeactivate(db, record->bindings, unit);
  releaseClaimContents(db, *record);
  TWStoreFreeUnit(db.store(), db.schema().claimTable, unit);
  return unbound;
}

Result<std::string> _QDClaimCopyKindString(QDDatabase& db, ClaimUnit unit,
                                           const std::optional<std::vector<std::string>>& preferredLocalizations) {
  const QDClaimData* claim = _QDClaimGet(db, unit);
  const std::optional<std::string> name = claim ? copyString(db, claim->name) : std::nullopt;
  if (!name) return fail(Status::NoValue);
  const SharedLocalizer localizer = _QDBundleGetLocalizer(db, claim->bundle, claim->libraryDelegate);
  // The stored name serves both when there is no localizer and when the localizer has no string
  // for it.
  return localizer ? localizer->localizedStringWithString(*name, preferredLocalizations).value_or(*name) : *name;
}

namespace {

using ClaimVisitor = Visitor<const QDClaimData&, const QDBundleData&, const StringCharacters&>;

Visit visitThroughIndex(const QDDatabase& db, BindableID value, ClaimVisitor visit) {
  // Values of other kinds may be bound to the same text, and their units belong to other tables.
  // They are passed over with Continue, so that the values after them are still reached.
  if (value.tag() != BindableTag::Claim) return Visit::Continue;
  const QDClaimData* claim = _QDClaimGet(db, value.unit<ClaimUnit>());
  const QDBundleData* bundle = claim ? _QDBundleGet(db, claim->bundle) : nullptr;
  if (!bundle) return Visit::Continue;
  const StringCharacters identifier = stringCharacters(db, bundle->exactIdentifier);
  return visit(*claim, *bundle, identifier);
}

// Cut to 32 bits to fit a placed claim. Different fingerprints prove that the identifiers differ;
// equal ones make it only very likely that they are the same.
uint32_t fingerprintOf(std::string_view identifier) { return uint32_t(StringHash{}(identifier)); }

// A bound value as a client's line keeps it, with where the claim's record, its bundle's and the bundle's exact
// identifier lie, each 0 when there is none, and a fingerprint of the identifier. A place is used only when the unit
// found there is the one that the value, the claim or the bundle names, and the identifier found has that fingerprint;
// else the value is looked up through the index, as on the first asking.
struct PlacedClaim {
  BindableID value;
  uint32_t claim = 0;
  uint32_t bundle = 0;
  uint32_t identifier = 0;
  uint32_t fingerprint = 0;
};
// Placed claims are kept as raw bytes and recognized by their total size, so each must be exactly
// 20 bytes, with no padding.
static_assert(sizeof(PlacedClaim) == 5 * sizeof(uint32_t));

PlacedClaim placesOf(const QDDatabase& db, BindableID value) {
  const QDClaimData* claim = value.tag() == BindableTag::Claim ? _QDClaimGet(db, value.unit<ClaimUnit>()) : nullptr;
  const QDBundleData* bundle = claim ? _QDBundleGet(db, claim->bundle) : nullptr;
  // With its places left at 0 the value still takes up its slot, so the count stays right, and
  // visitAtPlaces sends it to the index, which passes it over.
  if (!bundle) return {value};
  const _TWStore& store = db.store();
  return {value, TWStoreGetUnitPlace(store, db.schema().claimTable, value.unit<ClaimUnit>()),
          TWStoreGetUnitPlace(store, db.schema().bundleTable, claim->bundle),
          TWStringGetPlace(store, db.schema().strings, bundle->exactIdentifier),
          fingerprintOf(stringCharacters(db, bundle->exactIdentifier))};
}

Visit visitAtPlaces(const QDDatabase& db, const PlacedClaim& placed, ClaimVisitor visit) {
  const _TWStore& store = db.store();
  const QDClaimData* claim =
      placed.claim && placed.value.tag() == BindableTag::Claim
          ? TWStoreGetRecordAtPlace<QDClaimData>(store, placed.value.unit<ClaimUnit>(), placed.claim)
          : nullptr;
  // The claim has to be found first, because the unit expected at the bundle's place is read from
  // it. If either is not found, the index answers instead.
  const QDBundleData* bundle =
      claim && placed.bundle ? TWStoreGetRecordAtPlace<QDBundleData>(store, claim->bundle, placed.bundle) : nullptr;
  if (!bundle) return visitThroughIndex(db, placed.value, visit);
  // A string held in its reference has no place.
  const StringCharacters identifier =
      placed.identifier ? TWStringGetCharactersAtPlace(store, bundle->exactIdentifier, placed.identifier)
                        : stringCharacters(db, bundle->exactIdentifier);
  // Settled before `visit` is called, so a claim is visited from its places or through the index,
  // but not both.
  if (fingerprintOf(identifier) != placed.fingerprint) return visitThroughIndex(db, placed.value, visit);
  return visit(*claim, *bundle, identifier);
}

// The line of a question holds its claims with their places, or the plain values when those do not fit, with their
// count as its unit. Its kind lies beside those of the plain values that other questions keep, the table's number.
constexpr uint8_t kPlacedClaimsKind = 0x80;
// A kind is this bit joined with the table's number, so the numbers must stay below 0x80. Table 3
// gives 0x83, which cannot be mistaken for the plain kind 3.
static_assert(kQDBindingInfo.size() < kPlacedClaimsKind);
// Reckoned for plain values, the smaller of the two forms, so that one array length is enough for
// both.
constexpr size_t kMostKept = LineAnswerCache::kTextCapacity / sizeof(BindableID);

// A count of 0 means that nothing usable was remembered. Without places, only `value` is filled in
// for each claim.
struct KeptClaims {
  std::array<PlacedClaim, kMostKept> claims;
  size_t count = 0;
  bool hasPlaces = false;
};

KeptClaims rememberedClaims(const QDDatabase& db, QDBindingMapID map, std::string_view text) {
  KeptClaims kept;
  db.cache().boundValues.find(text, kPlacedClaimsKind | uint8_t(map), [&](LineAnswerCache::Answer answer) {
    const size_t count = answer.unit;
    // The size alone tells the two forms apart. Two claims with places take 40 bytes and two plain
    // values fewer; any other size is refused below.
    kept.hasPlaces = answer.text.size() == count * sizeof(PlacedClaim);
    if (count == 0 || count > kMostKept || (!kept.hasPlaces && answer.text.size() != count * sizeof(BindableID)))
      return false;
    // Set only after the checks, so a refused line leaves the count at 0 and the caller turns to
    // the index.
    kept.count = count;
    for (size_t index = 0; index < count; ++index) {
      if (kept.hasPlaces) {
        // Copied bytewise, because text in the line need not be aligned for a PlacedClaim. The
        // claims are visited after `find` has returned, not inside it.
        std::memcpy(&kept.claims[index], answer.text.data() + index * sizeof(PlacedClaim), sizeof(PlacedClaim));
      } else {
        std::memcpy(&kept.claims[index].value, answer.text.data() + index * sizeof(BindableID), sizeof(BindableID));
      }
    }
    return true;
  });
  return kept;
}

void rememberClaims(const QDDatabase& db, QDBindingMapID map, std::string_view text,
                    std::span<const BindableID> bound) {
  // An empty answer is not remembered, as its count of 0 would read like a missing line. Such a
  // text, like one with too many claims, goes to the index each time.
  if (bound.empty() || bound.size() > kMostKept) return;
  LineAnswerCache& answers = db.cache().boundValues;
  const uint8_t kind = kPlacedClaimsKind | uint8_t(map);
  const uint32_t count = bound.size();
  // The text and the places share the line's capacity. A text of 10 bytes with 3 claims needs 10 +
  // 3 * 20 = 70 bytes; if that is too much, the places are left out and only the values are kept.
  if (text.size() + count * sizeof(PlacedClaim) <= LineAnswerCache::kTextCapacity) {
    std::array<PlacedClaim, kMostKept> placed;
    for (size_t index = 0; index < count; ++index) placed[index] = placesOf(db, bound[index]);
    answers.remember(text, kind, {count, {reinterpret_cast<const char*>(placed.data()), count * sizeof(PlacedClaim)}});
  } else {
    answers.remember(text, kind, {count, {reinterpret_cast<const char*>(bound.data()), bound.size_bytes()}});
  }
}

}  // namespace

void enumerateBoundClaims(const QDDatabase& db, QDBindingMapID map, std::string_view text, ClaimVisitor visit) {
  if (isDaemonClient()) {
    const KeptClaims kept = rememberedClaims(db, map, text);
    for (size_t index = 0; index < kept.count; ++index) {
      const PlacedClaim& claim = kept.claims[index];
      const Visit next = kept.hasPlaces ? visitAtPlaces(db, claim, visit) : visitThroughIndex(db, claim.value, visit);
      if (next == Visit::Stop) return;
    }
    // A remembered line is the whole answer, even if each of its claims was passed over. Going on
    // would visit claims twice.
    if (kept.count) return;
  }
  const std::span<const BindableID> bound = boundValues(db, map, text);
  // Remembered before any visit, so that a visitor that stops early still leaves the full list
  // behind.
  if (isDaemonClient()) rememberClaims(db, map, text, bound);
  for (const BindableID value : bound) {
    if (visitThroughIndex(db, value, visit) == Visit::Stop) return;
  }
}

int _QDClaimComparePriority(const QDDatabase& dbA, const QDClaimData& a, const QDDatabase& dbB, const QDClaimData& b) {
  if (const std::optional<int> order = orderWithoutBundles(dbA, a, dbB, b)) return *order;
  // Each bundle is looked up in its own claim's database, where its unit has a meaning.
  return _QDBundleComparePriority(dbA, _QDBundleGet(dbA, a.bundle), dbB, _QDBundleGet(dbB, b.bundle));
}

// `bundleA` must be the record of `a.bundle` in `dbA`. It is used only on a tie, and only then is
// the bundle of `b` looked up.
int compareClaimPriority(const QDDatabase& dbA, const QDClaimData& a, const QDBundleData* bundleA,
                         const QDDatabase& dbB, const QDClaimData& b) {
  if (const std::optional<int> order = orderWithoutBundles(dbA, a, dbB, b)) return *order;
  return _QDBundleComparePriority(dbA, bundleA, dbB, _QDBundleGet(dbB, b.bundle));
}

void _QDDisplayClaimData(FILE* stream, const QDContext& context, ClaimUnit unit, const QDClaimData& record) {
  const QDDatabase& db = context.db();
  const DumpWriter out(stream, db, 2);
  out.heading("claim", unit);
  out.string("name:", record.name);
  out.text("rank:", _QDCopyHandlerRankStringFromNumericHandlerRank(record.rank));
  // Left out when there are none, like the delegate below; the other rows are written for every
  // claim.
  if (record.requiredCapabilities) out.strings("reqCaps:", record.requiredCapabilities);
  out.text("roles:", flagWords(record.roles(), kRoleNames));
  out.text("flags:", flagWords(record.flags, kFlagNames));
  out.text("icon:", join(copyIconFiles(db, record.iconFiles), ", "));
  if (record.libraryDelegate) out.string("delegate:", record.libraryDelegate);
  out.beginLine("bindings:");
  _QDDisplayBindingList(stream, db, record.bindings);
}

}  // namespace quodra
