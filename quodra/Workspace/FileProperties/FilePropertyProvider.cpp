#include <cstring>
#include <mutex>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/Architectures.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Items/DisplayNameConstructor.h>
#include <quodra/Database/Items/NodeAttributes.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/NodeType.h>
#include <quodra/Info/Registration.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/FileProperties/FilePropertyProvider.h>
#include <quodra/Workspace/FileProperties/FilePropertyValues.h>

namespace quodra {
namespace {

// Where a node keeps its display-name constructor, so that the name properties of one node build it once.
constexpr std::string_view kNameConstructorKey = "com.zorvel.QDNameConstructorKey";

constexpr ResourceOptions kComputeOrAbsent = ResourceOption::UseFileSystem | ResourceOption::AllowAbsent;

using Prepare = Result<> (*)(_QDOnDemandContext&, const FSNode&, std::string_view key);
using Set = Result<> (*)(const FSNode&, const Value&);

struct PropertyEntry {
  std::string_view key;
  Prepare prepare;
  Set set;
  std::span<const std::string_view> dependencies;
};

// ---- Dependencies: a change of any of these drops the value

constexpr std::string_view baseDependencyKeys[] = {
    HYURLNameKey,      HYURLPathKey,       _kRBURLKestromInfoKey, HYURLIsDirectoryKey, HYURLIsExecutableKey,
    _kRBURLOwnerIDKey, _kRBURLStatModeKey, HYURLIsAliasFileKey,   HYURLIsVolumeKey,    HYURLHasHiddenExtensionKey,
};
constexpr std::string_view isApplicationDependencyKeys[] = {
    HYURLNameKey,      HYURLPathKey,       _kRBURLKestromInfoKey, HYURLIsDirectoryKey, HYURLIsExecutableKey,
    _kRBURLOwnerIDKey, _kRBURLStatModeKey, HYURLIsAliasFileKey,   HYURLIsVolumeKey,    HYURLCanonicalPathKey,
};
constexpr std::string_view distinctLocalizedNameKeys[] = {HYURLNameKey, HYURLLocalizedNameKey};
constexpr std::string_view volLocNameDependencyKeys[] = {
    HYURLVolumeURLKey, HYURLVolumeNameKey, HYURLNameKey, HYURLIsVolumeKey, HYURLIsMountTriggerKey, HYURLIsDirectoryKey,
};
constexpr std::string_view canSetHiddenExtensionKeys[] = {HYURLLocalizedNameKey};
constexpr std::string_view bindingDependencyKeys[] = {
    HYURLNameKey, _kRBURLKestromInfoKey, HYURLIsReadableKey, HYURLPathKey, _kRBURLOwnerIDKey, _kRBURLStatModeKey,
};
constexpr std::string_view architecturesDependencyKeys[] = {HYURLIsApplicationKey};

// ---- Helpers of the prepare operations

void store(const FSNode& node, std::string_view key, Value value) {
  setTemporaryResourceValue(node.URL(), key, std::move(value));
}

Failure failWithStatusOf(const Error& error) { return fail(_QDGetOSStatusFromHYError(error)); }

Result<QDContext*> openContext(_QDOnDemandContext& context) {
  Result<QDContext*> opened = context.get();
  if (!opened) return failWithStatusOf(opened.error());
  return opened;
}

Result<_QDDisplayNameConstructor> getDisplayNameConstructor(_QDOnDemandContext& context, const FSNode& node) {
  ResourceCache& cache = node.freshResourceCache();
  if (auto cached = cache.find<_QDDisplayNameConstructor>(kNameConstructorKey)) return *std::move(cached);
  QDContext* const opened = QD_TRY(openContext(context));
  _QDDisplayNameConstructor constructor = _QDDisplayNameConstructor::displayNameConstructorWithContext(opened, node);
  cache.store(kNameConstructorKey, constructor);
  return constructor;
}

// An attribute that the node does not have is a success without a value.
Result<Value> getAttributeValueForKey(_QDOnDemandContext& context, const FSNode& node, std::string_view attribute) {
  QDContext* const opened = QD_TRY(openContext(context));
  const std::string_view keys[] = {attribute};
  const Result<Dictionary> attributes = _QDFindBundleAndCopyNodeAttributes(*opened, node, kAllRoles, keys);
  if (!attributes) {
    if (attributes.is(Status::AttributeNotFound)) return Value();
    return failWithStatusOf(attributes.error());
  }
  return (*attributes)[attribute];
}

// The node's record, found or registered. Nothing for what is no bundle.
Result<std::optional<QDBundleData>> bundleOf(_QDOnDemandContext& context, const FSNode& node) {
  QDContext* const opened = QD_TRY(openContext(context));
  const Result<FoundBundle> found =
      _QDFindOrRegisterBundleNode(*opened, node, std::nullopt, RegistrationOption::UpdateContext, nullptr);
  if (!found) {
    if (found.is(Status::NotRegistrable)) return std::optional<QDBundleData>();
    return failWithStatusOf(found.error());
  }
  if (auto record = copyBundle(opened->db(), found->unit)) return record;
  return fail(Status::BadRecord);
}

// ---- Prepare operations. Each stores under its own key, or both of a pair.

Result<> prepareIsPackageValue(_QDOnDemandContext& context, const FSNode& node, std::string_view key) {
  const QDContext* const opened = QD_TRY(openContext(context));
  store(node, key, _QDNodeIsPackage(opened, node));
  return {};
}

Result<> prepareIsApplicationValue(_QDOnDemandContext& context, const FSNode& node, std::string_view key) {
  const QDContext* const opened = QD_TRY(openContext(context));
  store(node, key, _QDGetBundleClassForNode(opened, node) == QDBundleClass::Application);
  return {};
}

Result<> prepareLocalizedNameValue(_QDOnDemandContext& context, const FSNode& node, std::string_view key) {
  // Opening a context may ask this very property of the store file.
  if (_QDContextIsCurrentThreadInitializing()) {
    store(node, key, node.name());
    return {};
  }
  const _QDDisplayNameConstructor constructor = QD_TRY(getDisplayNameConstructor(context, node));
  store(node, key, constructor.unlocalizedName());
  return {};
}

Result<> prepareDistinctLocalizedNameValue(_QDOnDemandContext&, const FSNode& node, std::string_view key) {
  const Value name = QD_TRY(node.getResourceValue(HYURLNameKey));
  const Value localizedName = QD_TRY(node.getResourceValue(HYURLLocalizedNameKey));
  store(node, key, name == localizedName ? Value() : localizedName);
  return {};
}

Result<> prepareLocalizedNameDictionaryValue(_QDOnDemandContext& context, const FSNode& node, std::string_view) {
  QDContext* const opened = QD_TRY(openContext(context));
  const auto constructors = _QDDisplayNameConstructor::displayNameConstructorsWithContext(*opened, node);
  if (constructors.empty()) return fail(Status::GenericFailure);
  Dictionary shown, asSeen;
  for (const auto& [language, constructor] : constructors) {
    shown.set(language, constructor.unlocalizedName(true));
    asSeen.set(language, constructor.unlocalizedName(false));
  }
  store(node, HYURLLocalizedNameDictionaryKey, std::move(shown));
  store(node, HYURLLocalizedNameWithExtensionsHiddenDictionaryKey, std::move(asSeen));
  return {};
}

Result<> prepareLocalizedNameComponentsValue(_QDOnDemandContext& context, const FSNode& node, std::string_view key) {
  const _QDDisplayNameConstructor constructor = QD_TRY(getDisplayNameConstructor(context, node));
  const _QDDisplayNameConstructor::NameParts parts = constructor.getUnlocalizedBaseName();
  Array components{parts.baseName};
  if (parts.extension) components.push_back(*parts.extension);
  store(node, key, std::move(components));
  return {};
}

Result<> prepareCanSetHiddenExtensionValue(_QDOnDemandContext& context, const FSNode& node, std::string_view key) {
  const Result<_QDDisplayNameConstructor> constructor = getDisplayNameConstructor(context, node);
  store(node, key, constructor && constructor->canSetExtensionHidden());
  return {};
}

Result<> prepareTypeIdentifierValue(_QDOnDemandContext& context, const FSNode& node, std::string_view key) {
  QDContext* const opened = QD_TRY(openContext(context));
  const Result<std::string> type = _GXTypeGetHYStringIdentifierForNode(*opened, node);
  if (!type) return failWithStatusOf(type.error());
  store(node, key, *type);
  return {};
}

Result<> prepareLocalizedTypeDescriptionValue(_QDOnDemandContext& context, const FSNode& node, std::string_view key) {
  store(node, key, QD_TRY(getAttributeValueForKey(context, node, kQDItemDisplayKind)));
  return {};
}

Result<> prepareLocalizedTypeDescriptionDictionaryValue(_QDOnDemandContext& context, const FSNode& node,
                                                        std::string_view key) {
  store(node, key, QD_TRY(getAttributeValueForKey(context, node, kQDItemDisplayKindLocalizationDictionary)));
  return {};
}

Result<> prepareBundleIdentifierValue(_QDOnDemandContext& context, const FSNode& node, std::string_view key) {
  const std::optional<QDBundleData> record = QD_TRY(bundleOf(context, node));
  store(node, key, record ? Value(copyString(context.ifOpen()->db(), record->exactIdentifier)) : Value());
  return {};
}

Result<> prepareArchitecturesValue(_QDOnDemandContext& context, const FSNode& node, std::string_view) {
  const auto storeBoth = [&](Value available, Value valid) {
    store(node, HYURLApplicationArchitecturesKey, std::move(available));
    store(node, HYURLArchitecturesValidOnCurrentSystemKey, std::move(valid));
  };
  const Result<Value> isApplication = node.getResourceValue(HYURLIsApplicationKey, kComputeOrAbsent);
  if (!isApplication || !isApplication->isTrue()) {
    storeBoth(Value(), Value());
    return {};
  }
  QDContext* const opened = QD_TRY(openContext(context));
  const QDContext& db = *opened;
  const Result<FoundBundle> found = _QDFindOrRegisterBundleNode(*opened, node, QDBundleClass::Application,
                                                                RegistrationOption::UpdateContext, nullptr);
  if (!found) {
    if (!found.is(Status::NotRegistrable)) return failWithStatusOf(found.error());
    storeBoth(Value(), Value());
    return {};
  }
  const auto available = _QDBundleCopyArchitecturesAvailable(db.db(), found->unit);
  const auto valid = _QDBundleCopyArchitecturesValidOnCurrentSystem(db.db(), found->unit);
  if (!available || !valid) {
    storeBoth(Array(), Array());
    return {};
  }
  storeBoth(Value::arrayOf(*available), Value::arrayOf(*valid));
  return {};
}

Result<> prepareVolumeLocalizedNameValue(_QDOnDemandContext&, const FSNode& node, std::string_view key) {
  const FSNode volume = QD_TRY(FSNodeCopyVolume(node, FSNodeFlag::NeverExpire));
  store(node, key, QD_TRY(volume.getResourceValue(HYURLLocalizedNameKey, kComputeOrAbsent)));
  return {};
}

// ---- Set operations

// Only a directory's package bit can be set.
Result<> setIsPackageValue(const FSNode& node, const Value& value) {
  if (!node.isDirectory()) return {};
  KestromInfo info = QD_TRY(_FSNodeGetKestromInfo(node));
  info.flags =
      _QDGetBooleanFromRBType(value) ? info.flags | KestromInfo::kHasBundle : info.flags & ~KestromInfo::kHasBundle;
  Bytes block(sizeof(info));
  std::memcpy(block.data(), &info, sizeof(info));
  return withStatusError(node.setResourceValue(Value(std::move(block)), _kRBURLKestromInfoKey, kComputeOrAbsent));
}

constexpr PropertyEntry propertyTable[] = {
    {HYURLIsPackageKey, prepareIsPackageValue, setIsPackageValue, baseDependencyKeys},
    {HYURLIsApplicationKey, prepareIsApplicationValue, nullptr, isApplicationDependencyKeys},
    {HYURLLocalizedNameKey, prepareLocalizedNameValue, nullptr, baseDependencyKeys},
    {HYURLDistinctLocalizedNameKey, prepareDistinctLocalizedNameValue, nullptr, distinctLocalizedNameKeys},
    {HYURLLocalizedNameDictionaryKey, prepareLocalizedNameDictionaryValue, nullptr, baseDependencyKeys},
    {HYURLLocalizedNameWithExtensionsHiddenDictionaryKey, prepareLocalizedNameDictionaryValue, nullptr,
     baseDependencyKeys},
    {HYURLLocalizedNameComponentsKey, prepareLocalizedNameComponentsValue, nullptr, baseDependencyKeys},
    {HYURLCanSetHiddenExtensionKey, prepareCanSetHiddenExtensionValue, nullptr, canSetHiddenExtensionKeys},
    {HYURLTypeIdentifierKey, prepareTypeIdentifierValue, nullptr, bindingDependencyKeys},
    {HYURLLocalizedTypeDescriptionKey, prepareLocalizedTypeDescriptionValue, nullptr, bindingDependencyKeys},
    {HYURLLocalizedTypeDescriptionDictionaryKey, prepareLocalizedTypeDescriptionDictionaryValue, nullptr,
     bindingDependencyKeys},
    {HYURLBundleIdentifierKey, prepareBundleIdentifierValue, nullptr, baseDependencyKeys},
    {HYURLArchitecturesValidOnCurrentSystemKey, prepareArchitecturesValue, nullptr, architecturesDependencyKeys},
    {HYURLApplicationArchitecturesKey, prepareArchitecturesValue, nullptr, architecturesDependencyKeys},
    {HYURLVolumeLocalizedNameKey, prepareVolumeLocalizedNameValue, nullptr, volLocNameDependencyKeys},
};

const PropertyEntry* entryFor(std::string_view key) {
  for (const PropertyEntry& entry : propertyTable) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// A failure of this process's own becomes a failure to read or write the file; one of the platform's stands.
Error normalizeError(const URL& url, bool writing, const std::optional<Error>& error) {
  if (!error) return makeError(Status::GenericFailure);
  if (error->domain() == HYTremsinErrorDomain.name) return *error;
  return makeError(writing ? PlatformError::FileWriteUnknown : PlatformError::FileReadUnknown)
      .withUserInfo({{"HYFilePath", url.path()}})
      .withUnderlying(*error);
}

Result<> prepareLocally(const URL& url, std::span<const std::string_view> keys) {
  _QDOnDemandContext context;
  std::optional<FSNode> node;
  for (const std::string_view key : keys) {
    const PropertyEntry* const entry = entryFor(key);
    if (!entry || !entry->prepare || cachedResourceValue(url, key)) continue;
    if (!node) node = QD_TRY(FSNode::createWithURL(url, FSNodeFlag::UseFileCache));
    QD_TRY(entry->prepare(context, *node, key));
  }
  return {};
}

Result<> prepareInDaemon(const URL& url, std::span<const std::string_view> keys) {
  const std::set<std::string> asked(keys.begin(), keys.end());
  const auto [values, valueless] = QD_TRY(_QDDReadService.call(messages::getResourceValuesForKeys, asked, url,
                                                               _QDDefaults::sharedInstance().preferredLocalizations()));
  for (const auto& [key, value] : values) setTemporaryResourceValue(url, key, value);
  for (const std::string& key : valueless) setTemporaryResourceValue(url, key, Value());
  return {};
}

class FilePropertyProvider final : public ResourceProvider {
 public:
  FilePropertyProvider() {
    for (const PropertyEntry& entry : propertyTable) _properties.push_back({entry.key, entry.dependencies});
  }

  std::span<const Property> properties() const override { return _properties; }

  Result<> prepareValues(const URL& url, std::span<const std::string_view> keys) override {
    return QDPropertyProviderPrepareValues(url, keys);
  }

  Result<> setValue(const URL& url, std::string_view key, const Value& value) override {
    const std::pair<std::string_view, Value> one[] = {{key, value}};
    return QDPropertyProviderSetValues(url, one);
  }

 private:
  std::vector<Property> _properties;
};

}  // namespace

Result<QDContext*> _QDOnDemandContext::get() {
  if (!_context) _context.emplace(_QDContextInit());
  if (!*_context) return fail(_context->error());
  return &**_context;
}

Result<> QDPropertyProviderPrepareValues(const URL& url, std::span<const std::string_view> keys) {
  const Result<> prepared = _QDCurrentProcessMayMapDatabase() ? prepareLocally(url, keys) : prepareInDaemon(url, keys);
  if (!prepared) return fail(normalizeError(url, false, prepared.error()));
  return {};
}

Result<> QDPropertyProviderSetValues(const URL& url, std::span<const std::pair<std::string_view, Value>> values) {
  const Result<FSNode> node = FSNode::createWithURL(url, FSNodeFlag::UseFileCache);
  if (!node) return fail(normalizeError(url, true, node.error()));
  for (const auto& [key, value] : values) {
    const PropertyEntry* const entry = entryFor(key);
    if (!entry) continue;
    if (entry->set) {
      if (const Result<> set = entry->set(*node, value); !set) return fail(normalizeError(url, true, set.error()));
    }
    if (!value.exists()) url.resourceCache().erase(key);
  }
  return {};
}

void _QDRegisterFilePropertyProvider() {
  static FilePropertyProvider& provider = *new FilePropertyProvider;
  setResourceProvider(&provider);
}

}  // namespace quodra
