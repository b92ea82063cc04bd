#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeDescription.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Type/DeclaredType.h>

namespace quodra {
namespace {

void appendStrings(const QDDatabase& db, std::span<const StringRef> references, std::vector<std::string>& strings) {
  for (const StringRef reference : references) {
    if (std::optional<std::string> string = copyString(db, reference)) strings.push_back(std::move(*string));
  }
}

TagSpecification copyTags(const QDDatabase& db, BindingListUnit list) {
  TagSpecification tags;
  enumerateBindingList(db, list, [&](QDBindingListEntry entry) {
    if (const auto tagClass = copyString(db, entry.tagClass)) appendStrings(db, entry.values, tags[*tagClass]);
  });
  std::erase_if(tags, [](const auto& entry) { return entry.second.empty(); });
  return tags;
}

// The first answer that an ancestor of `type` gives.
template <class Ask>
auto askAncestors(const _GXType& type, Ask ask) {
  decltype(ask(type)) answer;
  type._enumerateParentTypes([&](const _GXType& ancestor) {
    answer = ask(ancestor);
    return answer ? Visit::Stop : Visit::Continue;
  });
  return answer;
}

}  // namespace

QD_DEFINE_CODABLE(_GXDeclaredType, _GXConcreteType);

_GXDeclaredType::_GXDeclaredType(const QDDatabase& db, FoundType type)
    : _GXConcreteType(copyString(db, type->identifier).value_or(""), _GXTypeCopyPedigreeInternal(db, type.unit)),
      _flags(type->flags),
      _unit(type.unit),
      _description(copyString(db, type->description)),
      _kernelModuleName(copyString(db, type->kernelModuleIdentifier)),
      _tagSpecification(copyTags(db, type->tags)),
      _iconFiles(copyIconFiles(db, type->iconFiles)),
      _referenceURLString(copyString(db, type->referenceURL)) {
  if (_flags.has(TypeFlag::HasVersion)) _version = type->version;
  appendStrings(db, bindingListValues(db, type->conformsTo, QDBindingMapID::TypeIdentifier), _conformsTo);

  const QDBundleData* bundle = _QDBundleGet(db, type->bundle);
  if (!bundle) return;
  _declaringBundleBookmark = _QDAliasCopy(db, bundle->alias);
  const std::optional<std::string> library = copyString(db, bundle->libraryPath);
  const std::optional<std::string> delegate = copyString(db, type->libraryDelegate);
  if (library && delegate) _declaringBundleDelegate = appendingPathComponent(*library, *delegate);
}

_GXDeclaredType::_GXDeclaredType(Decoder& decoder) : _GXConcreteType(decoder) {
  decoder.decodeInto("flags", _flags);
  decoder.decodeInto("unit", _unit);
  decoder.decodeInto(kGXTypeVersionKey, _version);
  decoder.decodeInto(kGXTypeDescriptionKey, _description);
  decoder.decodeInto("declaringBundleBookmark", _declaringBundleBookmark);
  decoder.decodeInto("declaringBundleDelegate", _declaringBundleDelegate);
  decoder.decodeInto("kernelExtensionName", _kernelModuleName);
  decoder.decodeInto(kGXTypeTagSpecificationKey, _tagSpecification);
  decoder.decodeInto(kGXTypeConformsToKey, _conformsTo);
  decoder.decodeInto("iconFiles", _iconFiles);
  decoder.decodeInto("referenceURLString", _referenceURLString);

  decoder.decodeInto("localizedDescription", _additionalInfo.localizedDescription);
  decoder.decodeInto("localizedDescriptionDictionary", _additionalInfo.localizedDescriptionDictionary);
  decoder.decodeInto("declaringBundleURL", _additionalInfo.declaringBundleURL);
  decoder.decodeInto("parentIconURL", _additionalInfo.parentIconURL);
  for (const auto& [language, text] : _additionalInfo.localizedDescriptionDictionary.value_or(Dictionary())) {
    if (!text.string()) decoder.failCorrupt("A description is no string.");
  }
}

void _GXDeclaredType::encodeWithCoder(Encoder& encoder) const {
  _GXConcreteType::encodeWithCoder(encoder);
  encoder.encode("flags", _flags);
  encoder.encode("unit", _unit);
  encoder.encode(kGXTypeVersionKey, _version);
  encoder.encode(kGXTypeDescriptionKey, _description);
  encoder.encode("declaringBundleBookmark", _declaringBundleBookmark);
  encoder.encode("declaringBundleDelegate", _declaringBundleDelegate);
  encoder.encode("kernelExtensionName", _kernelModuleName);
  encoder.encode(kGXTypeTagSpecificationKey, _tagSpecification);
  encoder.encode(kGXTypeConformsToKey, _conformsTo);
  encoder.encode("iconFiles", _iconFiles);
  encoder.encode("referenceURLString", _referenceURLString);

  const std::lock_guard lock(_additionalInfoMutex);
  encoder.encode("localizedDescription", _additionalInfo.localizedDescription);
  encoder.encode("localizedDescriptionDictionary", _additionalInfo.localizedDescriptionDictionary);
  encoder.encode("declaringBundleURL", _additionalInfo.declaringBundleURL);
  encoder.encode("parentIconURL", _additionalInfo.parentIconURL);
}

// `find` runs outside the lock: it may ask other types, which in a cycle of conformance ask this one. The first answer
// to arrive stays.
template <class T, class Find>
std::optional<T> _GXDeclaredType::remembered(std::optional<T> AdditionalInfo::*slot, Find find) const {
  std::unique_lock lock(_additionalInfoMutex);
  std::optional<T>& known = _additionalInfo.*slot;
  if (known) return known;
  lock.unlock();
  std::optional<T> found = find();
  lock.lock();
  if (!known) known = std::move(found);
  return known;
}

std::optional<std::string> _GXDeclaredType::ownDescription(const std::optional<Localizations>& localizations) const {
  if (!_description) return std::nullopt;
  return localizedDescriptionOfType(identifier(), _unit, localizations).value_or(*_description);
}

std::optional<std::string> _GXDeclaredType::_localizedDescriptionWithPreferredLocalizations(
    const std::optional<Localizations>& localizations, CheckParents checkParents) const {
  // An inherited description may be remembered already, and is not the answer to this.
  if (!_description && checkParents == CheckParents::No) return std::nullopt;
  const auto find = [&] {
    if (_description) return ownDescription(localizations);
    return askAncestors(*this, [&](const _GXType& ancestor) {
      return ancestor._localizedDescriptionWithPreferredLocalizations(localizations, CheckParents::No);
    });
  };
  return localizations ? find() : remembered(&AdditionalInfo::localizedDescription, find);
}

std::optional<Dictionary> _GXDeclaredType::_localizedDescriptionDictionary() const {
  if (!_description) return std::nullopt;
  return remembered(&AdditionalInfo::localizedDescriptionDictionary, [&] {
    return localizationDictionaryForType(identifier(), _unit, std::nullopt)
        .value_or(Dictionary{{_kQDDefaultLocalizedValueKey, _description}});
  });
}

std::optional<URL> _GXDeclaredType::ownIconURL() const {
  const std::optional<URL> location = _iconFiles.empty() ? std::nullopt : declaringBundleURL();
  if (!location) return std::nullopt;
  const std::string& name = _iconFiles.front();
  if (_flags.has(TypeFlag::RelativeIconPath)) return location->appendingPathComponent(name);

  const std::optional<Bundle> bundle = Bundle::open(*location);
  if (!bundle) return std::nullopt;
  if (std::optional<URL> file = bundle->resourceURL(name)) return file;
  const std::optional<URL> catalog = bundle->resourceURL("Assets", "car");
  return catalog ? catalog->resolve("#" + percentEncode(name)) : std::nullopt;
}

std::optional<URL> _GXDeclaredType::_iconURL(CheckParents checkParents) const {
  std::optional<URL> own = ownIconURL();
  if (own || checkParents == CheckParents::No) return own;
  return remembered(&AdditionalInfo::parentIconURL, [&] {
    return askAncestors(*this, [](const _GXType& ancestor) { return ancestor._iconURL(CheckParents::No); });
  });
}

Dictionary _GXDeclaredType::declaration() const {
  Dictionary declaration = _GXConcreteType::declaration();
  if (!_iconFiles.empty()) declaration.set(kGXTypeIconFilesKey, Value::arrayOf(_iconFiles));
  declaration.set(kGXTypeReferenceURLKey, _referenceURLString);
  return declaration;
}

std::optional<URL> _GXDeclaredType::declaringBundleURL() const {
  return remembered(&AdditionalInfo::declaringBundleURL, [&]() -> std::optional<URL> {
    if (!_declaringBundleBookmark) return std::nullopt;
    const Result<FSNode> bundle = FSNode::createByResolvingBookmarkData(_declaringBundleBookmark->bytes());
    if (!bundle) return std::nullopt;
    if (!_declaringBundleDelegate) return bundle->URL();
    return bundle->URL().appendingPathComponent(*_declaringBundleDelegate, /*isDirectory=*/true);
  });
}

std::optional<URL> _GXDeclaredType::referenceURL() const {
  return _referenceURLString ? URL::parse(*_referenceURLString) : std::nullopt;
}

}  // namespace quodra
