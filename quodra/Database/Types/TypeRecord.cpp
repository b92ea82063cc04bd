#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {
namespace {

// In the order in which they decide.
constexpr TypeFlag kFavouredFlags[] = {TypeFlag::Trusted, TypeFlag::Exported, TypeFlag::Core, TypeFlag::Public,
                                       TypeFlag::ZorvelInternal};

struct FlagLabels {
  TypeFlag flag;
  std::string_view set;
  std::string_view clear{};
};
constexpr FlagLabels kFlagLabels[] = {
    {TypeFlag::Exported, "exported", "imported"},
    {TypeFlag::Active, "active", "inactive"},
    {TypeFlag::Public, "public"},
    {TypeFlag::Core, "core"},
    {TypeFlag::ZorvelInternal, "zorvel-internal"},
    {TypeFlag::Trusted, "trusted", "untrusted"},
    {TypeFlag::RelativeIconPath, "rel-icon-path"},
    {TypeFlag::ModuleIcon, "module-icon"},
    {TypeFlag::HasVersion, "has-version"},
    {TypeFlag::Wildcard, "is-wildcard"},
};

std::string describeFlags(Flags<TypeFlag> flags) {
  std::string words;
  for (const FlagLabels& labels : kFlagLabels) {
    const std::string_view word = flags.has(labels.flag) ? labels.set : labels.clear;
    if (!word.empty()) words.append(word).append("  ");
  }
  return words;
}

void noteChange(QDDatabase& db) {
  _QDDatabaseSetTypeDeclarationsChanged(db, true);
  clearTypeCaches(db);
}

// `maybeBound` as for activating a binding list.
Result<> setActive(QDDatabase& db, TypeUnit unit, bool active, MaybeBound maybeBound = MaybeBound::Yes) {
  auto record = TWStoreCopyRecord<GXTypeData>(db.store(), db.schema().typeTable, unit);
  if (!record) return fail(Status::DeclarationMissing);
  record->flags.set(TypeFlag::Active, active);
  QD_TRY(TWStoreWriteRecord(db.store(), db.schema().typeTable, unit, *record));

  const auto apply = [&](BindingListUnit list, BindableID id) {
    return active ? _QDBindingListActivate(db, list, id, maybeBound) : _QDBindingListDeactivate(db, list, id);
  };
  Result<> outcome = apply(record->tags, unit);
  keepFirstFailure(outcome, apply(record->conformsTo, {unit, BindableTag::ConformingType}));
  // Also what was worked out while the bindings were changing.
  clearTypeCaches(db);
  return outcome;
}

constexpr Flags<TypeFlag> kAllFavouredFlags = [] {
  Flags<TypeFlag> all;
  for (const TypeFlag flag : kFavouredFlags) all |= flag;
  return all;
}();

// Absent when only the bundles can tell. Most types compared are alike in every favoured flag.
std::optional<int> orderWithoutBundles(const GXTypeData& a, const GXTypeData& b) {
  if ((a.flags & kAllFavouredFlags) != (b.flags & kAllFavouredFlags)) {
    for (const TypeFlag flag : kFavouredFlags) {
      if (flag == TypeFlag::Exported && a.identifier != b.identifier) continue;
      if (const int order = favour(a.flags.has(flag), b.flags.has(flag))) return order;
    }
  }
  if (a.bundle == b.bundle) return 0;
  return std::nullopt;
}

}  // namespace

Result<TypeUnit> _GXTypeAdd(QDDatabase& db, const GXTypeData& record) {
  const TypeUnit unit = QD_TRY(addBindableRecord(db, db.schema().typeTable, record));
  noteChange(db);
  return unit;
}

void releaseTypeContents(QDDatabase& db, GXTypeData record) {
  _QDBindingListRelease(db, record.tags);
  _QDBindingListRelease(db, record.conformsTo);
  releaseIconFiles(db, record.iconFiles);
  for (const StringRef string : {record.identifier, record.description, record.libraryDelegate,
                                 record.kernelModuleIdentifier, record.referenceURL}) {
    releaseString(db, string);
  }
}

Result<> _GXTypeRemove(QDDatabase& db, TypeUnit unit) {
  const auto record = TWStoreCopyRecord<GXTypeData>(db.store(), db.schema().typeTable, unit);
  if (!record) return fail(Status::NotFound);
  removeBindableKey(db, record->key);

  Result<> outcome =
      _QDBindableDeactivate(db, unit, QDBindingMapID::TypeIdentifier, record->identifier, BumpGenerations::Yes);
  if (outcome.is(Status::NotFound)) outcome = {};  // It was never bound.
  if (record->isActive()) {
    keepFirstFailure(outcome, _GXUpdateActiveTypeForIdentifier(db, record->identifier));
    keepFirstFailure(outcome, setActive(db, unit, false));
  }
  releaseTypeContents(db, *record);
  db.cache().ranks.forget(unit);
  TWStoreFreeUnit(db.store(), db.schema().typeTable, unit);
  noteChange(db);
  return outcome;
}

Result<> _GXUpdateActiveTypeForIdentifier(QDDatabase& db, StringRef identifier, TypeUnit newcomer) {
  TypeUnit best;
  _GXEnumerateTypesForIdentifier(db, identifier, TypeRelation::Declares, [&](FoundType type) {
    best = type.unit;
    return Visit::Stop;
  });
  const TypeUnit active = _GXGetActiveTypeForIdentifier(db, identifier).unit;
  if (best == active) return {};
  // A newcomer's tags and parents bind it under keys other than its identifier's: as a record in the tables of tags, as
  // a conforming type under its parents.
  QD_TRY(setActive(db, best, true, best == newcomer ? MaybeBound::No : MaybeBound::Yes));
  return active ? setActive(db, active, false) : Result<>();
}

Flags<TypeFlag> rankingFlags(const GXTypeData& type) { return type.flags & kAllFavouredFlags; }

int _GXTypeComparePriority(const QDDatabase& dbA, const GXTypeData& a, const QDDatabase& dbB, const GXTypeData& b) {
  if (const std::optional<int> order = orderWithoutBundles(a, b)) return *order;
  return _QDBundleComparePriority(dbA, _QDBundleGet(dbA, a.bundle), dbB, _QDBundleGet(dbB, b.bundle));
}

int compareTypePriority(const QDDatabase& dbA, const GXTypeData& a, const QDBundleData* bundleA, const QDDatabase& dbB,
                        const GXTypeData& b) {
  if (const std::optional<int> order = orderWithoutBundles(a, b)) return *order;
  return _QDBundleComparePriority(dbA, bundleA, dbB, _QDBundleGet(dbB, b.bundle));
}

int compareTypePriority(const QDDatabase& dbA, const GXTypeData& a, const QDBundleData* bundleA, const QDDatabase& dbB,
                        const GXTypeData& b, const QDBundleData* bundleB) {
  if (const std::optional<int> order = orderWithoutBundles(a, b)) return *order;
  return _QDBundleComparePriority(dbA, bundleA, dbB, bundleB);
}

void _GXTypeDisplay(FILE* stream, const QDContext& context, TypeUnit unit, const GXTypeData& record) {
  const QDDatabase& db = context.db();
  const DumpWriter out(stream, db, 2);
  out.heading("type", unit);
  out.string("gxi:", record.identifier);
  out.string("description:", record.description);
  out.text("flags:", describeFlags(record.flags));
  out.text("icon:", join(copyIconFiles(db, record.iconFiles), ", "));
  if (record.libraryDelegate) out.string("delegate:", record.libraryDelegate);
  out.beginLine("conforms to:");
  _QDDisplayBindingList(stream, db, record.conformsTo);
  out.beginLine("tags:");
  _QDDisplayBindingList(stream, db, record.tags);
}

}  // namespace quodra
