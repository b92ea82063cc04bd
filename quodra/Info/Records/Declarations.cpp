/*
 * Works through a bundle's entries one at a time, once a check on the bundle as a whole has let
 * that kind of entry in. For a document or URL entry, describeClaim fills the plain fields, a
 * QDBindingListBuffer gathers the tags, a QDRecordBuilder stores strings and arrays, and addClaim
 * stores the claim, lists it under its bundle and binds its tags. Tags come before strings, so an
 * entry whose tags do not fit is left out with nothing to release. From the builder's first string
 * on, addClaim must be reached, because it keeps or releases what was made.
 */
#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/Records/LibraryDelegate.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Info/Records/Declarations.h>
#include <quodra/Info/Records/DroppedClaims.h>
#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

constexpr std::string_view kRankKey = "QDHandlerRank";
constexpr std::string_view kContentTypesKey = "QDItemContentTypes";
constexpr std::string_view kAnyExtension = "*";

constexpr std::pair<std::string_view, Role> kRoleNames[] = {
    {"None", Role::None},   {"Viewer", Role::Viewer},       {"Editor", Role::Editor},
    {"Shell", Role::Shell}, {"JXImporter", Role::Importer}, {"PQGenerator", Role::PreviewGenerator},
};

// Pairs a boolean key of an entry with the claim flag that it controls, so that describeClaim
// serves both kinds of claim with one loop.
struct ClaimFlagKey {
  std::string_view key;
  ClaimFlag flag;
};

constexpr ClaimFlagKey kDocumentFlagKeys[] = {
    {"QDTypeIsPackage", ClaimFlag::Package},
    {"QDIsZorvelDefaultForType", ClaimFlag::ZorvelDefault},
    {"HYResolvesCirrexConflicts", ClaimFlag::ResolvesCirrexConflicts},
};

constexpr ClaimFlagKey kURLFlagKeys[] = {
    {"QDIsZorvelDefaultForScheme", ClaimFlag::ZorvelDefault},
    {kURLIsPrivateKey, ClaimFlag::PrivateScheme},
    {"RBBundleURLAlwaysAvailable", ClaimFlag::AlwaysAvailable},
};

bool isInternal(const QDBundleData& bundle) { return bundle._bundleFlags.has(BundleFlag::ZorvelInternal); }

// Registration drops a claim that its bundle may not make; the line says which, and why, since a bundle author
// otherwise sees only that nothing opens with the application.
constexpr std::string_view kOnlyOrdinaryDocuments =
    "a system application claims no document types; only other applications do";
constexpr std::string_view kOnlySystemSchemes =
    "only a system application claims URL schemes (one whose identifier begins \"com.zorvel.\", one shipped in "
    "/Applications, or one the SystemApplications setting listed when it was installed)";
constexpr std::string_view kOnlySystemTypes =
    "only a system application declares types (one whose identifier begins \"com.zorvel.\", one shipped in "
    "/Applications, or one the SystemApplications setting listed when it was installed)";
constexpr std::string_view kOnlyImportersOutsideApplications =
    "a bundle that is not an application claims documents only with the role None or JXImporter";
constexpr std::string_view kOnlyNoneOutsideApplications =
    "a bundle that is not an application claims schemes only with the role None";
constexpr std::string_view kOnlySystemPrivateSchemes = "a private scheme belongs to the system's own bundles";

void logDropped(const QDDatabase& db, const QDBundleData& bundle, std::string_view claim, const Value& what,
                std::string_view reason) {
  // DroppedClaim keeps its own strings and may stay in a collection after this call, so the
  // identifier is copied out of the store. One that cannot be copied is shown as "(null)".
  DroppedClaims::note(
      {copyString(db, bundle.exactIdentifier).value_or("(null)"), std::string(claim), what, std::string(reason)});
}

// What a document type is called in those lines: its name, else what it lists.
Value documentTypeName(const Value& entry) {
  // The first key that exists wins: an entry with both a name and extensions is shown by its name,
  // and one with none of the three is shown whole.
  for (const std::string_view key : {"RBBundleTypeName", "QDItemContentTypes", "RBBundleTypeExtensions"}) {
    if (entry[key].exists()) return entry[key];
  }
  return entry;
}

// Only a type that is active in the database at this moment can count as a wildcard; an identifier
// without one gives false. A type that is to influence a document claim must therefore be
// registered before it.
bool isWildcardType(const QDDatabase& db, std::string_view identifier) {
  const FoundType type = _GXGetActiveTypeForRBStringIdentifier(db, identifier);
  return type && type->flags.has(TypeFlag::Wildcard);
}

// ---- What both kinds of claim share

HandlerRank _QDGetHandlerRankFromDictKey(const Dictionary& entry) {
  const std::string* name = entry[kRankKey].string();
  return name ? _QDNumericHandlerRankFromHandlerRankString(*name) : HandlerRank::Default;
}

// An absent role reads as empty text, matches no name and gives the fallback, as an unknown name
// does. "None" is in the table, so it gives Role::None even where the fallback is Viewer.
Role _QDGetRoleFromDictKey(const Dictionary& entry, Role fallback) {
  const std::string_view name = textOf(entry["RBBundleTypeRole"]);
  for (const auto& [roleName, role] : kRoleNames) {
    if (equalIgnoringASCIICase(name, roleName)) return role;
  }
  return fallback;
}

// An entry that a library item declared is internal when that item is, whatever the bundle.
bool isInternalEntry(const Dictionary& entry, const QDBundleData& bundle) {
  return textOf(entry[dataKeys::kLibraryDelegate]).empty() ? isInternal(bundle) : isDeclaredByMakersDelegate(entry);
}

// The fields that own nothing.
QDClaimData describeClaim(BundleUnit unit, const QDBundleData& bundle, const Dictionary& entry,
                          std::span<const ClaimFlagKey> flagKeys, Role defaultRole) {
  QDClaimData claim;
  claim.bundle = unit;
  claim.rank = _QDGetHandlerRankFromDictKey(entry);
  claim.setRoles(_QDGetRoleFromDictKey(entry, defaultRole));
  claim.flags.set(ClaimFlag::ZorvelInternal, isInternalEntry(entry, bundle));
  for (const auto& [key, flag] : flagKeys) claim.flags.set(flag, _QDGetBooleanFromDict(entry, key));
  return claim;
}

// False when there is no room.
bool appendTags(QDBindingListBuffer& tags, QDBindingMapID map, const Value& list) {
  // An empty list gives true. The first tag that does not fit ends the walk and leaves the earlier
  // ones in the buffer, so callers then give up the whole entry.
  return std::all_of(list.elements().begin(), list.elements().end(),
                     [&](const Value& tag) { return _QDBindingListBufferAppend(tags, map, textOf(tag)); });
}

// `claim` is taken by reference so that the binding list made here is recorded in the caller's
// copy: if _QDClaimAdd then fails, addClaim can release the list together with the strings. A
// failure that the builder met is returned before any list is made.
Result<ClaimUnit> storeClaim(QDDatabase& db, const QDRecordBuilder& builder, QDBindingListBuffer& tags,
                             QDClaimData& claim) {
  QD_TRY(builder.status());
  claim.bindings = QD_TRY(_QDBindingListCreate(tags));
  return _QDClaimAdd(db, claim);
}

// Takes over what `builder` has made for the claim, also when it fails.
Result<> addClaim(QDDatabase& db, const QDBundleData& bundle, const QDRecordBuilder& builder, QDBindingListBuffer& tags,
                  QDClaimData claim) {
  const Result<ClaimUnit> unit = storeClaim(db, builder, tags, claim);
  if (!unit) {
    // No stored claim owns the strings, arrays and bindings yet, so they are released directly.
    releaseClaimContents(db, claim);
    return unit.status();
  }
  if (Result<> listed = appendToBundleList(db, claim.bundle, &QDBundleData::claims, *unit); !listed) {
    // Once stored, the claim is undone by removing it as a whole. The caller gets the failure of
    // the list; one of the removal is ignored.
    _QDClaimRemove(db, *unit).ignore();
    return listed;
  }
  // The claim of a bundle in an unsupported location stays stored and listed, but its bindings are
  // not activated.
  if (_QDBundleDataIsInUnsupportedLocation(bundle)) return {};
  return _QDBindingListActivate(db, claim.bindings, *unit, MaybeBound::No);  // It was just stored.
}

// ---- Document types. A shell may claim anything but applications.

bool appendContentTypes(QDBindingListBuffer& tags, const Value& contentTypes, QDClaimData& claim) {
  for (const Value& member : contentTypes.elements()) {
    const std::string_view type = textOf(member);
    // A shell that lists the application type loses only this tag; the rest of its entry is still
    // claimed.
    if (claim.roles().has(Role::Shell) && equalIgnoringASCIICase(type, kGXTypeApplication)) continue;
    if (!_QDBindingListBufferAppend(tags, QDBindingMapID::TypeIdentifier, type)) return false;
    // One wildcard among several types marks the whole claim.
    if (isWildcardType(tags.db, type)) claim.flags |= ClaimFlag::Wildcard;
  }
  return true;
}

// Looks only at the front value bound to the extension. When that is not a type record, or its
// record cannot be found, the result is empty and later values are not tried.
StringRef firstTypeWithExtension(const QDDatabase& db, std::string_view extension) {
  const std::span<const BindableID> bound = boundValues(db, QDBindingMapID::Extension, extension);
  if (bound.empty() || bound.front().tag() != BindableTag::Record) return {};
  const GXTypeData* type = _GXTypeGet(db, bound.front().unit<TypeUnit>());
  return type ? type->identifier : StringRef();
}

// A default handler also claims the type of its first extension that has one.
bool appendExtensions(QDBindingListBuffer& tags, const Value& extensions, QDClaimData& claim) {
  // Filled at most once, and only for a claim with ZorvelDefault. With the extensions "*", "abc"
  // and "def", of which only "def" has a type, "*" sets the Wildcard flag, "abc" finds nothing and
  // "def" supplies the type.
  StringRef type;
  for (const Value& member : extensions.elements()) {
    const std::string_view extension = textOf(member);
    if (claim.roles().has(Role::Shell) && equalIgnoringASCIICase(extension, "app")) continue;
    if (!_QDBindingListBufferAppend(tags, QDBindingMapID::Extension, extension)) return false;
    if (extension == kAnyExtension) {
      claim.flags |= ClaimFlag::Wildcard;
    } else if (!type && claim.flags.has(ClaimFlag::ZorvelDefault)) {
      type = firstTypeWithExtension(tags.db, extension);
    }
  }
  // The type is already a string in the store, so this append takes the map's tag class and a
  // reference instead of text.
  return _QDBindingListBufferAppend(tags, tags.db.schema().tagClass(QDBindingMapID::TypeIdentifier), type);
}

Result<> _QDRegisterDocumentType(QDDatabase& db, BundleUnit unit, const QDBundleData& bundle, const Dictionary& entry) {
  const bool isApplication = bundle._clas == QDBundleClass::Application;
  QDClaimData claim = describeClaim(unit, bundle, entry, kDocumentFlagKeys, isApplication ? Role::Viewer : Role::None);
  // An entry without a role got None above when its bundle is not an application, and passes; one
  // that asks for Editor is dropped here. The result is still a success, because a refused entry
  // is not a failure of the store.
  if (!isApplication && !claim.roles().has(Role::None | Role::Importer)) {
    logDropped(db, bundle, "document type", documentTypeName(Value(entry)), kOnlyImportersOutsideApplications);
    return {};
  }
  // Package and DocumentType exclude each other: exactly one of them is set from here on.
  if (!claim.flags.has(ClaimFlag::Package)) claim.flags |= ClaimFlag::DocumentType;
  // The presence of this key is enough, whatever its value, even where HYResolvesCirrexConflicts
  // is false.
  if (entry.contains("HYDocumentClass")) claim.flags |= ClaimFlag::ResolvesCirrexConflicts;

  QDBindingListBuffer tags(db);
  // Content types take the place of extensions and MIME types, which are not read when this key is
  // present. On this path a wildcard marks only the claim; on the other it marks the bundle's
  // record too.
  if (const Value& contentTypes = entry[kContentTypesKey]; contentTypes.exists()) {
    if (!appendContentTypes(tags, contentTypes, claim)) return {};
  } else {
    if (!appendExtensions(tags, entry["RBBundleTypeExtensions"], claim)) return {};
    if (!appendTags(tags, QDBindingMapID::MIMEType, entry["RBBundleTypeMIMETypes"])) return {};
    if (claim.flags.has(ClaimFlag::Wildcard)) {
      // The flag goes into the stored record; `bundle` is the caller's copy and does not show it
      // afterwards.
      QD_TRY(updateBundle(db, unit, [](QDBundleData& stored) { stored._bundleFlags.set(BundleFlag::Wildcard); }));
    }
  }

  QDRecordBuilder builder(db);
  claim.name = builder.createStringFrom(entry["RBBundleTypeName"]);
  claim.libraryDelegate = builder.createStringFrom(entry[dataKeys::kLibraryDelegate]);
  claim.iconFiles = createIconFiles(db, entry["RBBundleTypeIconFiles"], entry["RBBundleTypeIconFile"]);
  return addClaim(db, bundle, builder, tags, claim);
}

// ---- URL types

Result<> registerURLType(QDDatabase& db, BundleUnit unit, const QDBundleData& bundle, const Dictionary& entry) {
  const bool canOpen = bundle._clas == QDBundleClass::Application || bundle._clas == QDBundleClass::SystemPlaceholder;
  QDClaimData claim = describeClaim(unit, bundle, entry, kURLFlagKeys, Role::Viewer);
  // The default role here is Viewer for every class, so an entry of a bundle that cannot open URLs
  // has to say "None" itself to get through. The same omission in a document type passes.
  if (!canOpen && claim.roles() != Role::None) {
    logDropped(db, bundle, "URL schemes", entry[kURLSchemesKey], kOnlyNoneOutsideApplications);
    return {};
  }
  // _QDRegisterURLTypes lets in only internal bundles, so this catches entries with a library
  // delegate that isDeclaredByMakersDelegate turns down: they are not internal although their
  // bundle is.
  if (claim.flags.has(ClaimFlag::PrivateScheme) && !claim.flags.has(ClaimFlag::ZorvelInternal)) {
    logDropped(db, bundle, "private URL schemes", entry[kURLSchemesKey], kOnlySystemPrivateSchemes);
    return {};
  }
  claim.flags |= ClaimFlag::URLType;

  QDBindingListBuffer tags(db);
  if (!appendTags(tags, QDBindingMapID::URLScheme, entry[kURLSchemesKey])) return {};

  const Value& required = entry["RBBundleRequiredCapabilities"];
  const Value& iconPath = entry[dataKeys::kIconPath];
  QDRecordBuilder builder(db);
  claim.name = builder.createStringFrom(entry["RBBundleURLName"]);
  claim.libraryDelegate = builder.createStringFrom(entry[dataKeys::kLibraryDelegate]);
  // RBBundleRequiredCapabilities is used only if it is an array; otherwise VLRequiredCapabilities
  // is read instead, and the two are never merged.
  claim.requiredCapabilities =
      builder.createStringArray((required.array() ? required : entry["VLRequiredCapabilities"]).strings());
  // A string under kIconPath wins and is marked as relative; otherwise RBBundleURLIconFile is
  // stored without that flag.
  claim.iconFiles[0] = builder.createStringFrom(iconPath.string() ? iconPath : entry["RBBundleURLIconFile"]);
  if (iconPath.string()) claim.flags |= ClaimFlag::RelativeIconPath;
  return addClaim(db, bundle, builder, tags, claim);
}

// ---- Types

Result<> registerTypeDeclaration(QDDatabase& db, BundleUnit unit, const Value& declaration, Flags<TypeFlag> flags) {
  const Result<TypeUnit> type = _GXTypeAddWithDeclarationDictionary(db, declaration, flags, unit);
  // A bad declaration counts as skipped, so it does not become the failure that
  // _QDRegisterTypeDeclarations reports.
  if (type.is(Status::BadRecord)) return {};
  if (!type || !*type) return type.status();
  Result<> listed = appendToBundleList(db, unit, &QDBundleData::types, *type);
  // A type missing from its bundle's list would not go when the bundle is removed, so it is taken
  // out again at once.
  if (!listed) _GXTypeRemove(db, *type).ignore();
  return listed;
}

}  // namespace

// An Owner entry for W, A and B, where W is a wildcard type, becomes two entries: W at the default
// rank, then A and B at the owner rank. With W alone only the first is made. The other keys are
// copied into both, so each part keeps the name, role and icons. An entry of another rank, or
// without wildcards, comes back unchanged.
Array _QDCopyDecomposedDocumentTypesForDocumentType(const QDDatabase& db, const Value& documentType) {
  if (_QDGetHandlerRankFromDictKey(documentType.entries()) != HandlerRank::Owner) return {documentType};
  Array wildcards;
  Array others;
  for (const Value& type : documentType[kContentTypesKey].elements()) {
    // Members that are not strings go into neither list, so an entry that is split loses them.
    if (type.string()) (isWildcardType(db, *type.string()) ? wildcards : others).push_back(type);
  }
  if (wildcards.empty()) return {documentType};
  QD_LOG_DEBUG(kDefaultLog, "Decomposeing docuemnt claim for types: %@", documentType[kContentTypesKey]);

  const auto part = [&](Array types, std::string_view rank) {
    Dictionary entry = documentType.entries();
    entry.set(kContentTypesKey, std::move(types));
    entry.set(kRankKey, rank);
    return Value(std::move(entry));
  };
  Array parts{part(std::move(wildcards), _QDHandlerRankDefault)};
  if (!others.empty()) parts.push_back(part(std::move(others), _QDHandlerRankOwner));
  return parts;
}

void _QDRegisterDocumentTypes(QDDatabase& db, BundleUnit unit, const QDBundleData& record, const Array& documentTypes) {
  if (isInternal(record)) {
    for (const Value& entry : documentTypes)
      logDropped(db, record, "document type", documentTypeName(entry), kOnlyOrdinaryDocuments);
    return;
  }
  for (const Value& documentType : documentTypes) {
    if (!documentType.dictionary()) continue;
    // The parts of a split entry are registered separately, so one can be stored although the
    // other fails.
    for (const Value& entry : _QDCopyDecomposedDocumentTypesForDocumentType(db, documentType)) {
      const Status status = statusOf(_QDRegisterDocumentType(db, unit, record, entry.entries()));
      if (status == Status::Success) continue;
      QD_LOG_ERROR(kDefaultLog, "Failed to register document type with error code: %d", static_cast<int>(status));
    }
  }
}

Result<> _QDRegisterURLTypes(QDDatabase& db, BundleUnit unit, const QDBundleData& record, const Array& urlTypes) {
  if (!isInternal(record)) {
    for (const Value& entry : urlTypes)
      logDropped(db, record, "URL schemes", entry[kURLSchemesKey], kOnlySystemSchemes);
    return {};
  }
  Result<> outcome;
  for (const Value& entry : urlTypes) {
    // A failed entry does not keep the later ones from being registered.
    if (entry.dictionary()) keepFirstFailure(outcome, registerURLType(db, unit, record, entry.entries()));
  }
  return outcome;
}

Result<> _QDRegisterTypeDeclarations(QDDatabase& db, BundleUnit unit, const QDBundleData& record,
                                     const Array& declarations, Flags<TypeFlag> flags) {
  if (!isInternal(record)) {
    for (const Value& declaration : declarations)
      logDropped(db, record, "type declaration", declaration["GXTypeIdentifier"], kOnlySystemTypes);
    return {};
  }
  Result<> outcome;
  // Members of any kind are passed on here; a BadRecord answer is what skips one.
  for (const Value& declaration : declarations)
    keepFirstFailure(outcome, registerTypeDeclaration(db, unit, declaration, flags));
  return outcome;
}

}  // namespace quodra
