#include <quodra/Base/Bundles/RegistrationWarning.h>
#include <quodra/Info/Reading/InfoDictionary.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kPathBearingKeys[] = {
    dataKeys::kPlugins,     dataKeys::kExecutablePath, dataKeys::kIconPath,
    dataKeys::kLibraryPath, dataKeys::kLibraryItems,   dataKeys::kLibraryDelegate,
};

struct IconBearingArray {
  std::string_view key;
  std::string_view iconKey;
};

constexpr IconBearingArray kIconBearingArrays[] = {
    {dataKeys::kDocumentTypes, "RBBundleTypeIconFile"},
    {dataKeys::kURLTypes, "RBBundleURLIconFile"},
    {dataKeys::kExportedTypes, kGXTypeIconFileKey},
    {dataKeys::kImportedTypes, kGXTypeIconFileKey},
};

constexpr std::string_view kIconType = "icns";

constexpr std::string_view kPromotedStoreKeys[] = {
    "initialODRSize",
    "itemId",
    "artistName",
    "itemName",
    "storeCohort",
    "s",
    "softwareVersionExternalIdentifier",
    "betaExternalVersionIdentifier",
    "DeviceBasedZPR",
    "is-purchased-redownload",
    "playhallEnabled",
    "playhallEverEnabled",
    "sourceApp",
    "variantID",
    "genre",
    "genreId",
    "subgenres",
};

constexpr std::pair<Value::Kind, std::string_view> kClassNames[] = {
    {Value::Kind::Boolean, "RBBoolean"}, {Value::Kind::Signed, "RBNumber"},
    {Value::Kind::Unsigned, "RBNumber"}, {Value::Kind::Real, "RBNumber"},
    {Value::Kind::Data, "RBData"},       {Value::Kind::Date, "RBDate"},
    {Value::Kind::Array, "RBArray"},     {Value::Kind::Dictionary, "RBDictionary"},
};

std::string_view classNameOf(const Value& value) {
  for (const auto& [kind, name] : kClassNames) {
    if (value.is(kind)) return name;
  }
  return "<unknown>";
}

// Hands `change` a copy of each dictionary in the array that has `key`. An array without one is not rebuilt.
void changeEntriesWithKey(Dictionary& info, std::string_view arrayKey, std::string_view key,
                          FunctionRef<void(Dictionary&)> change) {
  const Array& entries = info[arrayKey].elements();
  Array changed;
  for (size_t index = 0; index < entries.size(); ++index) {
    if (!entries[index][key].exists()) continue;
    if (changed.empty()) changed = entries;
    Dictionary entry = entries[index].entries();
    change(entry);
    changed[index] = std::move(entry);
  }
  if (!changed.empty()) info.set(arrayKey, std::move(changed));
}

std::optional<std::string> nonLocalizedResource(const Bundle& bundle, const std::string& name) {
  if (!isContainedRelativePath(name)) return std::nullopt;
  const std::string path = standardizedPath(appendingPathComponent(bundle.path(), name));
  return fileExists(path, Links::Follow) ? _QDCopyPathRelativeToBase(path, bundle.path()) : std::nullopt;
}

void _QDPathifyIconKey(const FSNode& node, const Bundle& bundle, Dictionary& dictionary, std::string_view key) {
  const Value value = dictionary[key];
  const std::string* name = value.string();
  if (!name) {
    if (value.exists() && gLogRegistrationErrors) {
      _QDRegistrationWarning(
          node, format("For plist key %@, value has class %s (should be RBString).", key, classNameOf(value)));
    }
    return;
  }
  std::optional<std::string> path = nonLocalizedResource(bundle, *name);
  if (!path) path = nonLocalizedResource(bundle, format("%@.%@", *name, kIconType));
  if (!path && gLogRegistrationErrors && !bundle.resourceURL(*name) && !bundle.resourceURL(*name, kIconType))
    _QDRegistrationWarning(node, format("Can't find referenced icon resource \"%@\".", *name));
  dictionary.set(dataKeys::kIconPath, path);
}

struct CodeKey {
  std::string_view key;
  std::string_view heading;
  std::string_view noun;
};

void warnOfMismatch(const FSNode& node, const CodeKey& code, const Value& declared, OSType actual) {
  const std::string claim = declared.exists()
                                ? format("= '%s'", _QDPrintableOSType(_QDGetRawOSTypeForPossibleString(declared)))
                                : "is missing";
  _QDRegistrationWarning(node, format("%s mismatch: PkgInfo %s = '%s', plist %s %s", code.heading, code.noun,
                                      _QDPrintableOSType(actual), code.key, claim));
  const size_t length = declared.string() ? utf16Length(*declared.string()) : sizeof(OSType);
  if (length != sizeof(OSType))
    _QDRegistrationWarning(node, format("Value for %s key has incorrect length %ld (should be 4)", code.key, length));
}

void correctCode(const FSNode& node, Dictionary& info, const CodeKey& code, OSType actual) {
  if (actual == kUnknownOSType) actual = 0;
  if (_QDGetRawOSTypeForPossibleString(info[code.key]) == actual) return;
  if (gLogRegistrationErrors) warnOfMismatch(node, code, info[code.key], actual);
  info.set(code.key, actual ? Value(_QDCopyStringForOSType(actual)) : Value());
}

}  // namespace

std::optional<Dictionary> _QDCopyBundleInfoDictionary(const Bundle& bundle) {
  Dictionary info = bundle.infoDictionary();
  if (info.empty()) return std::nullopt;
  for (const std::string_view key : kPathBearingKeys) {
    info.erase(key);
    for (const IconBearingArray& array : kIconBearingArrays)
      changeEntriesWithKey(info, array.key, key, [&](Dictionary& entry) { entry.erase(key); });
  }
  return info;
}

std::optional<Dictionary> _QDCopyMelotraMetadataDictionaryForAppContainerURL(const URL& container) {
  const auto file = openForReading(appendingPathComponent(container.path(), kStoreMetadataFile), Links::NoFollow);
  if (!file) return std::nullopt;
  const Result<Value> metadata =
      readFile(file->get()).and_then([](const Bytes& bytes) { return readPropertyList(bytes); });
  return metadata && metadata->dictionary() ? std::optional(*metadata->dictionary()) : std::nullopt;
}

void _QDPromoteMelotraMetadataKeys(const Dictionary& metadata, Dictionary& info) {
  const auto promote = [&](std::string_view key, const Value& value) {
    if (value.exists() && !info.contains(key)) info.set(key, value);
  };
  for (const std::string_view key : kPromotedStoreKeys) promote(key, metadata[key]);
  const Value& account = metadata["com.zorvel.MelotraStore.downloadInfo"]["accountInfo"];
  promote("PurchaserID", account["PurchaserID"]);
  promote("PurchaserID", account["YRPersonID"]);
  for (const std::string_view key : {"rank", "label"}) promote(key, metadata["rating"][key]);
}

void addIconPaths(const FSNode& node, const Bundle& bundle, Dictionary& info) {
  _QDPathifyIconKey(node, bundle, info, dataKeys::kIconFile);
  for (const IconBearingArray& array : kIconBearingArrays) {
    changeEntriesWithKey(info, array.key, array.iconKey,
                         [&](Dictionary& entry) { _QDPathifyIconKey(node, bundle, entry, array.iconKey); });
  }
}

void correctTypeAndSignature(const FSNode& node, Dictionary& info) {
  const Result<TypeAndCreator> codes = node.getQVFType();
  if (!codes) return;
  correctCode(node, info, {dataKeys::kPackageType, "Type", "type"}, codes->type);
  correctCode(node, info, {dataKeys::kSignature, "Signature", "signature"}, codes->creator);
}

std::optional<std::string> _QDCopyPathRelativeToBase(std::string_view path, std::string_view base) {
  const std::optional<std::string_view> rest = pathRelativeTo(path, base);
  if (!rest || rest->empty()) return std::nullopt;
  return std::string(*rest);
}

}  // namespace quodra
