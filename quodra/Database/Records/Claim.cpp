#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/Strings.h>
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

void noteChange(QDDatabase& db, Flags<ClaimFlag> flags) {
  if (flags.has(ClaimFlag::DocumentType)) _QDDatabaseSetDocumentTypesChanged(db, true);
  if (flags.has(ClaimFlag::URLType)) _QDDatabaseSetURLTypesChanged(db, true);
}

int compareRoles(Roles a, Roles b) {
  for (const Roles roleClass : kRoleClasses) {
    if (a.has(roleClass) || b.has(roleClass)) return favour(a.has(roleClass), b.has(roleClass));
  }
  return 0;
}

}  // namespace

Result<ClaimUnit> _QDClaimAdd(QDDatabase& db, const QDClaimData& record) {
  const Flags<ClaimFlag> flags = record.flags;
  const ClaimUnit unit = QD_TRY(addBindableRecord(db, db.schema().claimTable, record));
  noteChange(db, flags);
  return unit;
}

void releaseClaimContents(QDDatabase& db, QDClaimData record) {
  releaseString(db, record.name);
  releaseIconFiles(db, record.iconFiles);
  releaseString(db, record.libraryDelegate);
  disposeStringArray(db, record.requiredCapabilities);
  _QDBindingListRelease(db, record.bindings);
}

Result<> _QDClaimRemove(QDDatabase& db, ClaimUnit unit) {
  const auto record = TWStoreCopyRecord<QDClaimData>(db.store(), db.schema().claimTable, unit);
  if (!record) return fail(Status::NotFound);
  removeBindableKey(db, record->key);
  noteChange(db, record->flags);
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
  return localizer ? localizer->localizedStringWithString(*name, preferredLocalizations).value_or(*name) : *name;
}

int _QDClaimComparePriority(const QDDatabase& dbA, const QDClaimData& a, const QDDatabase& dbB, const QDClaimData& b) {
  const auto favourFlags = [&](Flags<ClaimFlag> flags) { return favour(a.flags.hasAll(flags), b.flags.hasAll(flags)); };
  if (const int order = favourFlags(ClaimFlag::ZorvelDefault)) return order;
  if (const int order = favourFlags(ClaimFlag::ZorvelDefault | ClaimFlag::ZorvelInternal)) return order;
  if (const int order = compareRoles(a.roles(), b.roles())) return order;
  if (const int order = favour(a.rank > b.rank, b.rank > a.rank)) return order;
  if (&dbA == &dbB && a.bundle == b.bundle) return 0;
  return _QDBundleComparePriority(dbA, _QDBundleGet(dbA, a.bundle), dbB, _QDBundleGet(dbB, b.bundle));
}

void _QDDisplayClaimData(FILE* stream, const QDContext& context, ClaimUnit unit, const QDClaimData& record) {
  const QDDatabase& db = context.db();
  const DumpWriter out(stream, db, 2);
  out.heading("claim", unit);
  out.string("name:", record.name);
  out.text("rank:", _QDCopyHandlerRankStringFromNumericHandlerRank(record.rank));
  if (record.requiredCapabilities) out.strings("reqCaps:", record.requiredCapabilities);
  out.text("roles:", flagWords(record.roles(), kRoleNames));
  out.text("flags:", flagWords(record.flags, kFlagNames));
  out.text("icon:", join(copyIconFiles(db, record.iconFiles), ", "));
  if (record.libraryDelegate) out.string("delegate:", record.libraryDelegate);
  out.beginLine("bindings:");
  _QDDisplayBindingList(stream, db, record.bindings);
}

}  // namespace quodra
