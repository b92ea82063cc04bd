#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Types/NodeType.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr size_t kLongestName = 1024;

SharedLocalizer localizerAt(const FSNode& node) {
  return std::make_shared<_QDStringLocalizer>(node.URL(), kInfoPlistStringsFile);
}

SharedLocalizer localizerWithoutRecord(const FSNode* node) {
  return node && node->isDirectory() ? localizerAt(*node) : nullptr;
}

// It lives as long as the process, so the pointer owns nothing.
SharedLocalizer coreTypesLocalizer() { return {SharedLocalizer(), &_QDStringLocalizer::morvaneLocalizer()}; }

std::optional<std::string> nameText(const _QDStringLocalizer& localizer, const NameRequest& request) {
  const auto text = [&](std::string_view key) {
    return localizer.localizedStringWithString(key, request.preferredLocalizations);
  };
  if (request.variant) return text(format("%@#%@", kRBBundleDisplayNameKey, *request.variant));
  const std::optional<std::string> displayName = request.bundleNameOnly ? std::nullopt : text(kRBBundleDisplayNameKey);
  return displayName ? displayName : text(kRBBundleNameKey);
}

// A node made just now has shown whether a directory is there, and may have opened it; one kept from earlier is looked
// at again.
std::optional<Bundle> openedBundle(const FSNode& node, bool isFresh, FileDescriptor folder) {
  const std::optional<std::string> path = node.URL().fileSystemPath();
  if (isFresh && path && node.isDirectory()) return Bundle::atDirectory(node.URL(), std::move(folder));
  return Bundle::open(node.URL());
}

std::string withExtension(std::string name, std::string_view extension) {
  if (!extension.empty()) name.append(".").append(extension);
  return name;
}

// Only a type that is cached on the node is taken from there: asking for it would lead back to the registry.
TypeUnit declaredTypeOf(QDContext& context, const FSNode& node) {
  const Result<Value> cached = node.getResourceValue(HYURLTypeIdentifierKey, {});
  if (cached && cached->string()) return _GXGetActiveTypeForRBStringIdentifier(context.db(), *cached->string()).unit;
  return _GXTypeGetIdentifierForNode(context, node).value_or(FoundType()).unit;
}

}  // namespace

// The record holds every common key of Info.plist as it was registered, the names and declared localizations among
// them, so the localizer need not read Info.plist to learn those.
SharedLocalizer makeBundleLocalizer(QDDatabase& db, BundleUnit unit, StringRef delegate,
                                    std::optional<Bundle::KeptOpen>* keep, std::optional<std::optional<FSNode>>* seen) {
  const bool looksOnDisk = seen && !delegate;
  // The localizer lists the folder, so the node is found by opening it.
  FileDescriptor folder;
  const Result<FSNode> node = looksOnDisk ? _QDBundleCopyNodeOpeningFolder(db, unit, folder, *seen)
                                          : _QDBundleCopyOrCheckNode(db, unit, delegate);
  if (!node) return std::make_shared<_QDStringLocalizer>();
  std::optional<Bundle> opened = openedBundle(*node, looksOnDisk, std::move(folder));
  // Opened here, the lookups that follow find it open without a second look at the disk.
  std::optional<Bundle::KeptOpen> ownKeep;
  if (opened) (keep ? *keep : ownKeep).emplace(*opened);
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle || !bundle->commonPlistEntries) return localizerAt(*node);
  static constexpr std::string_view kRecordedKeys[] = {kRBBundleLocalizationsKey, kRBBundleDisplayNameKey,
                                                       kRBBundleNameKey};
  static const auto& storedKeys = *new std::vector<std::string>(plistStoredKeys(kRecordedKeys));
  RecordedInfo recorded{.keys = kRecordedKeys,
                        .values = plistValuesForKeys(db, bundle->commonPlistEntries, kRecordedKeys, storedKeys)};
  return std::make_shared<_QDStringLocalizer>(node->URL(), kInfoPlistStringsFile, std::move(recorded),
                                              std::move(opened));
}

namespace {

// A localizer that is not kept yet is made outside the lock, since that reads the disk; the node that making it found
// is remembered in the same write as the localizer.
SharedLocalizer keptLocalizer(QDDatabase& db, BundleUnit unit, StringRef delegate, const FSNode* node,
                              std::optional<Bundle::KeptOpen>* keep) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle) return localizerWithoutRecord(node);
  if (!bundle->_itemFlags.has(ItemFlag::Container)) return nullptr;
  if (bundle->_clas == QDBundleClass::CoreTypes && !delegate) return coreTypesLocalizer();
  const uint64_t key = uint64_t{delegate.value} << 32 | unit.value;
  const auto [kept, isNodeKnown] = _QDSchemaCacheRead(db, [&](const _QDSchemaCache& cache) {
    const auto entry = cache.bundleLocalizers.find(key);
    if (entry != cache.bundleLocalizers.end()) return std::pair(entry->second, true);
    return std::pair(SharedLocalizer(), cache.bundleNodes.contains(unit));
  });
  if (kept) return kept;
  std::optional<std::optional<FSNode>> seen;
  SharedLocalizer made = makeBundleLocalizer(db, unit, delegate, keep, isNodeKnown ? nullptr : &seen);
  return _QDSchemaCacheWrite(db, [&](_QDSchemaCache& cache) {
    if (seen) {
      makeRoomFor(cache.bundleNodes, unit);
      cache.bundleNodes.insert_or_assign(unit, std::move(*seen));
    }
    makeRoomFor(cache.bundleLocalizers, key);
    return cache.bundleLocalizers.emplace(key, std::move(made)).first->second;
  });
}

}  // namespace

SharedLocalizer _QDBundleGetLocalizer(QDDatabase& db, BundleUnit unit, StringRef delegate, const FSNode* node) {
  return keptLocalizer(db, unit, delegate, node, nullptr);
}

std::optional<std::string> _QDBundleCopyStringForKey(QDDatabase& db, BundleUnit unit, const FSNode* node,
                                                     std::string_view key,
                                                     const std::optional<Localizations>& preferredLocalizations) {
  const SharedLocalizer localizer = _QDBundleGetLocalizer(db, unit, {}, node);
  return localizer ? localizer->localizedStringWithString(key, preferredLocalizations) : std::nullopt;
}

std::optional<Dictionary> _QDBundleCopyStringDictionaryForKey(QDDatabase& db, BundleUnit unit, const FSNode* node,
                                                              std::string_view key,
                                                              const std::optional<std::string>& defaultValue) {
  const SharedLocalizer localizer = _QDBundleGetLocalizer(db, unit, {}, node);
  return localizer ? localizer->localizedStringDictionaryWithString(key, defaultValue) : std::nullopt;
}

Result<std::string> localizedName(const _QDStringLocalizer& localizer, const NameRequest& request) {
  std::optional<std::string> name = nameText(localizer, request);
  if (!name || utf16Length(*name) > kLongestName) return fail(Status::NoValue);
  return std::move(*name);
}

Result<std::string> _QDBundleGetLocalizedName(QDDatabase& db, BundleUnit unit, const FSNode* node,
                                              const NameRequest& request) {
  // A bundle that a new localizer has just found there need not be looked for again by this lookup.
  std::optional<Bundle::KeptOpen> found;
  const SharedLocalizer localizer = keptLocalizer(db, unit, {}, node, &found);
  if (!localizer) return fail(Status::NoValue);
  std::string name = QD_TRY(localizedName(*localizer, request));
  return withExtension(std::move(name), node ? pathExtension(node->path()) : "");
}

Result<Dictionary> _QDBundleGetLocalizedNameDictionary(QDDatabase& db, BundleUnit unit, const FSNode* node,
                                                       const std::optional<std::string>& defaultValue) {
  std::optional<Dictionary> names =
      _QDBundleCopyStringDictionaryForKey(db, unit, node, kRBBundleDisplayNameKey, defaultValue);
  if (!names || names->size() == 1) {
    auto bundleNames = _QDBundleCopyStringDictionaryForKey(db, unit, node, kRBBundleNameKey, defaultValue);
    if (bundleNames && bundleNames->size() > 1) names = std::move(bundleNames);
  }
  if (!names) return fail(Status::NoValue);
  return std::move(*names);
}

bool _QDBundleNodeHasUnregisteredPersonality(QDContext& context, const FSNode& node, std::string_view extension) {
  if (_QDBundleClassHasUnregisteredPersonality(_QDGetBundleClassForExtension(extension))) return true;
  const TypeUnit type = declaredTypeOf(context, node);
  return type && _GXTypeConformsTo(context.db(), type, _GXTypeGetTypeLocalizableNameBundle(context.db()));
}

Result<std::string> _QDBundleGetDisplayNameForNodeWithUnregisteredBundleType(QDContext& context, const FSNode& node,
                                                                             std::string_view extension) {
  if (!_QDBundleNodeHasUnregisteredPersonality(context, node, extension)) return fail(Status::NoValue);
  const auto declared = node.bundleInfoDictionary().value_or(Value())[kRBBundleDisplayNameKey].copyString();
  if (!declared || !equalIgnoringCase(deletingPathExtension(node.name()), *declared)) return fail(Status::NoValue);
  auto name = _QDBundleCopyStringForKey(context.db(), {}, &node, kRBBundleDisplayNameKey,
                                        qd_preferredLocalizations(node.URL()));
  if (!name) return fail(Status::NoValue);
  return withExtension(std::move(*name), extension);
}

}  // namespace quodra
