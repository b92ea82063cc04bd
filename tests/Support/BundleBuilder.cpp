#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Text/ASCII.h>
#include <tests/Support/BundleBuilder.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

constexpr std::string_view kScript = "#!/bin/sh\nexit 0\n";

Dictionary merged(Dictionary base, const Dictionary& more) {
  base.merge(more);
  return base;
}

Value arrayIfAny(const BundleBuilder::Strings& strings) { return strings.empty() ? Value() : Value::arrayOf(strings); }

Dictionary typeDeclaration(std::string_view type, const BundleBuilder::Strings& conformsTo,
                           const BundleBuilder::Strings& extensions) {
  return {{"GXTypeIdentifier", type},
          {"GXTypeConformsTo", arrayIfAny(conformsTo)},
          {"GXTypeTagSpecification", Dictionary{{"public.filename-extension", arrayIfAny(extensions)}}}};
}

// Without waiting for the disk, since some fixtures have thousands of bundles.
void putQuickly(const std::string& path, ByteView contents, mode_t mode = kSharedFileMode) {
  putDirectory(deletingLastPathComponent(path));
  must(writeAll(must(createFile(path, mode)).get(), contents));
}

void putQuickly(const std::string& path, const Dictionary& contents) {
  putQuickly(path, must(writePropertyList(contents, PropertyListFormat::XML)));
}

std::optional<Dictionary> recordedApplication(const std::string& container) {
  std::optional<Dictionary> application;
  must(enumerateItemRecords(container, [&](const Result<Dictionary>& item) {
    if (item && !item->contains(itemKeys::kPluginOwner)) application = *item;
  }));
  return application;
}

}  // namespace

BundleBuilder::BundleBuilder(std::string_view fileName)
    : _fileName(fileName),
      _name(deletingPathExtension(fileName)),
      _info{{kRBBundleNameKey, _name}, {kRBBundleDevelopmentRegionKey, "en"}} {
  version("1.0");
}

BundleBuilder BundleBuilder::application(std::string_view name) {
  return BundleBuilder(std::string(name) + ".app").set("RBBundlePackageType", "APPL").executable(kScript);
}

BundleBuilder BundleBuilder::plugin(std::string_view name, std::string_view extensionPoint) {
  const Dictionary extension{{"HYExtensionPointIdentifier", extensionPoint}, {"HYExtensionAttributes", Dictionary()}};
  return BundleBuilder(std::string(name) + ".appex").set("HYExtension", extension).executable(kScript);
}

BundleBuilder& BundleBuilder::set(std::string_view key, Value value) {
  _hasOwnIdentifier |= key == kRBBundleIdentifierKey;
  _info.set(key, std::move(value));
  return *this;
}

BundleBuilder& BundleBuilder::append(std::string_view arrayKey, Value entry) {
  Array entries = _info[arrayKey].elements();
  entries.push_back(std::move(entry));
  return set(arrayKey, std::move(entries));
}

BundleBuilder& BundleBuilder::identifier(std::string_view identifier) {
  return set(kRBBundleIdentifierKey, identifier);
}

BundleBuilder& BundleBuilder::version(std::string_view version) {
  return set("RBBundleVersion", version).set("RBBundleShortVersionString", version);
}

BundleBuilder& BundleBuilder::urlScheme(std::string_view scheme, const Dictionary& more) {
  const Dictionary claim{
      {"RBBundleURLName", scheme}, {"RBBundleTypeRole", "Viewer"}, {"RBBundleURLSchemes", Array{scheme}}};
  return append("RBBundleURLTypes", merged(claim, more));
}

BundleBuilder& BundleBuilder::documentType(std::string_view name, const Strings& contentTypes, const Dictionary& more) {
  const Dictionary claim{
      {"RBBundleTypeName", name}, {"RBBundleTypeRole", "Viewer"}, {"QDItemContentTypes", arrayIfAny(contentTypes)}};
  return append("RBBundleDocumentTypes", merged(claim, more));
}

BundleBuilder& BundleBuilder::exportedType(std::string_view type, const Strings& conformsTo, const Strings& extensions,
                                           const Dictionary& more) {
  return append("GXExportedTypeDeclarations", merged(typeDeclaration(type, conformsTo, extensions), more));
}

BundleBuilder& BundleBuilder::importedType(std::string_view type, const Strings& conformsTo, const Strings& extensions,
                                           const Dictionary& more) {
  return append("GXImportedTypeDeclarations", merged(typeDeclaration(type, conformsTo, extensions), more));
}

BundleBuilder& BundleBuilder::extensionPoint(std::string_view identifier, std::string_view name,
                                             std::string_view version) {
  const Dictionary attributes{{"HYExtensionPointName", name}, {"HYExtensionPointVersion", version}};
  const Dictionary definition{{"HYExtension", Dictionary{{"HYExtensionAttributes", attributes}}}};
  set("HYExtensionSDK", merged(_info["HYExtensionSDK"].entries(), {{identifier, definition}}));
  return entitlement("com.zorvel.private.tarrow.definesExtensionPoint");
}

BundleBuilder& BundleBuilder::file(std::string_view relativePath, std::string_view contents) {
  _files[std::string(relativePath)] = contents;
  return *this;
}

BundleBuilder& BundleBuilder::executable(std::string_view contents) {
  _executable = contents;
  return set(kRBBundleExecutableKey, _name);
}

BundleBuilder& BundleBuilder::withoutExecutable() {
  _executable.reset();
  return *this;
}

BundleBuilder& BundleBuilder::localizedString(std::string_view language, std::string_view key, std::string_view text) {
  _strings[std::string(language)].set(key, text);
  return *this;
}

BundleBuilder& BundleBuilder::plugin(BundleBuilder plugin) {
  _plugins.push_back(std::move(plugin));
  return *this;
}

BundleBuilder& BundleBuilder::entitlement(std::string_view name, Value value) {
  _entitlements.set(name, std::move(value));
  return *this;
}

BundleBuilder& BundleBuilder::installerValue(std::string_view key, Value value) {
  _installerValues.set(key, std::move(value));
  return *this;
}

BundleBuilder& BundleBuilder::storeMetadata(Dictionary metadata) {
  _storeMetadata = std::move(metadata);
  return *this;
}

std::string BundleBuilder::identifierWithin(const std::string& owner) const {
  if (const std::string* own = _info[kRBBundleIdentifierKey].string()) return *own;
  return (owner.empty() ? "com.example" : owner) + "." + asciiLowercased(_name);
}

BuiltBundle BundleBuilder::put(const std::string& folder, std::string_view type, const std::string& owner) const {
  BuiltBundle built{identifierWithin(owner), appendingPathComponent(folder, _fileName), {}, {}};
  const auto inside = [&](std::string_view name) { return appendingPathComponent(built.path, name); };

  must(removeTree(built.path));
  putQuickly(inside("Info.plist"),
             _hasOwnIdentifier ? _info : merged(_info, {{kRBBundleIdentifierKey, built.identifier}}));
  if (_executable) putQuickly(inside(_name), asBytes(*_executable), kSharedDirectoryMode);
  if (!_entitlements.empty()) putQuickly(inside(kEntitlementsFile), _entitlements);
  for (const auto& [name, contents] : _files) putQuickly(inside(name), asBytes(contents));
  for (const auto& [language, table] : _strings) putQuickly(inside(language + ".lproj/InfoPlist.strings"), table);

  Dictionary pluginItems;
  for (const BundleBuilder& plugin : _plugins) {
    built.plugins.push_back(plugin.put(inside(kPlugInsFolder), itemTypes::kPlugin, built.identifier));
    pluginItems.set(built.plugins.back().identifier, built.plugins.back().item);
  }
  built.item = {
      {kRBBundleIdentifierKey, built.identifier},
      {itemKeys::kApplicationType, type},
      {itemKeys::kPath, built.path},
      {itemKeys::kEntitlements, merged({{"application-identifier", built.identifier}}, _entitlements)},
      {itemKeys::kPluginOwner, owner.empty() ? Value() : Value(owner)},
      {itemKeys::kPlugins, pluginItems.empty() ? Value() : Value(pluginItems)},
  };
  built.item.merge(_installerValues);
  return built;
}

BuiltBundle BundleBuilder::putIn(std::string_view folder, std::string_view type) const {
  return put(fixturePath(folder), type, {});
}

BuiltBundle BundleBuilder::putShipped() const { return putIn(devicePath("/Applications"), itemTypes::kSystem); }

BuiltBundle BundleBuilder::putInstalled(std::string_view type) const {
  const std::string container = must(bundleContainerPath(identifierWithin({})));
  const bool isPlaceholder = _installerValues[itemKeys::kIsPlaceholder].isTrue();
  if (!isPlaceholder) must(removeTree(container));
  BuiltBundle built = putIn(isPlaceholder ? container + "/Placeholder" : container, type);
  built.item.set(itemKeys::kBundleContainer, container);
  if (!_storeMetadata.empty()) putPropertyList(appendingPathComponent(container, kStoreMetadataFile), _storeMetadata);

  std::optional<Dictionary> record = recordedApplication(container);
  if (record && !(*record)[itemKeys::kIsPlaceholder].isTrue()) {
    record->set(itemKeys::kParallelPlaceholderPath, built.path);
    built.item.set(itemKeys::kIsParallelPlaceholder, true);
  } else {
    record = built.item;
    record->erase(itemKeys::kPlugins);
    for (const BuiltBundle& plugin : built.plugins) must(writeItemRecord(container, plugin.item));
  }
  must(writeItemRecord(container, *record));
  return built;
}

}  // namespace quodra::test
