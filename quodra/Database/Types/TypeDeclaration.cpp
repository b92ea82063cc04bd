// From a declaration in a property list to a type record.
#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Base/TypeIdentifiers/Identifier.h>
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Records/LibraryDelegate.h>
#include <quodra/Database/Types/TypeRecord.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

constexpr std::string_view kPublicPrefix = "public.";
// Tags of a class that belongs to none of these tables are ignored.
constexpr QDBindingMapID kTagTables[] = {QDBindingMapID::Extension, QDBindingMapID::MIMEType,
                                         QDBindingMapID::DeviceModelCode};

// `tags` is a string or an array of them.
Result<> appendTags(QDBindingListBuffer& buffer, QDBindingMapID map, const Value& tags) {
  // A lone string is treated as an array of one, so "txt" and ["txt"] give the same list. Anything
  // that is not a string, a missing value included, adds nothing and is no error.
  for (const Value& tag : tags.array() ? std::span(*tags.array()) : std::span(&tags, 1)) {
    if (tag.string() && !_QDBindingListBufferAppend(buffer, map, *tag.string())) return fail(Status::BadRecord);
  }
  return {};
}

Result<> readLists(QDDatabase& db, const Dictionary& declaration, GXTypeData& record) {
  // Both lists are gathered in this one buffer, so the tags must be made into their list before
  // the identifiers that the type conforms to are appended.
  QDBindingListBuffer buffer(db);
  for (const QDBindingMapID map : kTagTables) {
    QD_TRY(appendTags(buffer, map, declaration[kGXTypeTagSpecificationKey][bindingInfo(map).tagClass]));
  }
  // Goes straight into the record: if the second list then fails, the caller finds the first one
  // there and releases it.
  record.tags = QD_TRY(_QDBindingListCreate(buffer));
  QD_TRY(appendTags(buffer, QDBindingMapID::TypeIdentifier, declaration[kGXTypeConformsToKey]));
  record.conformsTo = QD_TRY(_QDBindingListCreate(buffer));
  return {};
}

// Whatever the outcome, `record` owns what has been stored for it.
Result<TypeUnit> readAndAdd(QDDatabase& db, const Dictionary& declaration, GXTypeData& record) {
  const std::string* identifier = declaration[kGXTypeIdentifierKey].string();
  // Checked before anything is stored, so a declaration without a usable identifier costs the
  // store nothing.
  if (!identifier || !_GXTypeIdentifierIsDeclarable(*identifier)) return fail(Status::BadRecord);
  record.identifier = _QDCreateString(db, declaration[kGXTypeIdentifierKey], Fold::Yes);
  if (!record.identifier) return fail(Status::OutOfSpace);
  // Tests the text as declared, not the folded copy, hence the comparison without case:
  // "Public.Data" counts as public too.
  if (startsWithIgnoringASCIICase(*identifier, kPublicPrefix)) record.flags.set(TypeFlag::Public);

  if (const std::optional<int64_t> version = declaration[kGXTypeVersionKey].integer()) {
    record.version = static_cast<int32_t>(*version);
    // Tells a declared version of 0 from no version at all.
    record.flags.set(TypeFlag::HasVersion);
  }
  // Only a type that the caller has marked as Core may declare itself a wildcard; from others the
  // key is ignored.
  if (record.flags.has(TypeFlag::Core) && _QDGetBooleanFromDict(declaration, kGXTypeIsWildcardKey))
    record.flags.set(TypeFlag::Wildcard);

  record.iconFiles = createIconFiles(db, declaration[kGXTypeIconFilesKey], declaration[kGXTypeIconFileKey]);
  record.description = _QDCreateString(db, declaration[kGXTypeDescriptionKey], Fold::No);
  record.referenceURL = _QDCreateString(db, declaration[kGXTypeReferenceURLKey], Fold::No);
  record.kernelModuleIdentifier = _QDCreateString(db, declaration[kGXKernelModuleIdentifierKey], Fold::No);
  if (record.kernelModuleIdentifier) record.flags.set(TypeFlag::ModuleIcon);
  record.libraryDelegate = _QDCreateString(db, declaration[kQDBundleLibraryDelegateKey], Fold::No);
  // Considered only for a type that names a library delegate.
  if (record.libraryDelegate) record.flags.set(TypeFlag::ZorvelInternal, isDeclaredByMakersDelegate(declaration));

  QD_TRY(readLists(db, declaration, record));
  // Comes last, so that the record is complete when it is stored.
  return _GXTypeAdd(db, record);
}

// The type was just stored, so no list holds it yet.
Result<> bindDeclaration(QDDatabase& db, TypeUnit unit, StringRef identifier) {
  QD_TRY(_QDBindableActivate(db, unit, QDBindingMapID::TypeIdentifier, identifier, _QDBindableComparePriority,
                             BumpGenerations::Yes, MaybeBound::No));
  return _GXUpdateActiveTypeForIdentifier(db, identifier, unit);
}

}  // namespace

// Something other than a dictionary gives the zero unit and no error, so callers must check the
// unit as well as the result. Otherwise the type is stored first and bound to its identifier
// second, and a failure at either step undoes what was done: before the type is stored its
// contents belong to `record`, afterwards to the stored type.
Result<TypeUnit> _GXTypeAddWithDeclarationDictionary(QDDatabase& db, const Value& declaration, Flags<TypeFlag> flags,
                                                     BundleUnit bundle) {
  if (!declaration.dictionary()) return TypeUnit();
  GXTypeData record;
  // The caller's Active is not taken over; which type is active for the identifier is settled in
  // bindDeclaration().
  record.flags = flags.without(TypeFlag::Active);
  record.bundle = bundle;
  Result<TypeUnit> unit = readAndAdd(db, *declaration.dictionary(), record);
  if (!unit) {
    // For instance, when the tags are rejected, the identifier and the icon files are already in
    // the store and only `record` refers to them.
    releaseTypeContents(db, record);
  } else if (const Result<> bound = bindDeclaration(db, *unit, record.identifier); !bound) {
    // The outcome of the removal is ignored so that the caller gets the error from the binding.
    _GXTypeRemove(db, *unit).ignore();  // No bundle would ever learn of it, and so none would remove it.
    return fail(bound.error());
  }
  return unit;
}

}  // namespace quodra
