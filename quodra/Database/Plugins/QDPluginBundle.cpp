#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Bundles/ContainerMap.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/IconInvalidator.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Strings.h>

namespace quodra {
namespace {

std::array<std::pair<QDBindingMapID, StringRef>, 4> bindingsOf(const QDPluginData& plugin) {
  return {{{QDBindingMapID::PluginBundleID, plugin.identifier},
           {QDBindingMapID::PluginBundleID, plugin.effectiveIdentifier},
           {QDBindingMapID::PluginProtocol, plugin.protocol},
           {QDBindingMapID::PluginUUID, plugin.uuid}}};
}

// Plug-ins stay in the order of their registration.
int _QDPluginComparePriority_BindableComparitor(const QDDatabase&, BindableID, BindableID) { return 0; }

void unbindAndFree(QDDatabase& db, PluginUnit unit, const QDPluginData& plugin) {
  for (const auto& [map, string] : bindingsOf(plugin)) _QDBindableDeactivate(db, unit, map, string).ignore();
  TWStoreFreeUnit(db.store(), db.schema().pluginTable, unit);
}

void endOverrideOf(QDDatabase& db, const std::string& identifier) {
  const Result<PluginUnit> unit = _QDPluginFindWithInfo(db, {.identifier = identifier, .allowOverride = true});
  if (unit && !_QDGetPlugin(db, *unit)->flags.has(PluginFlag::IsOverride)) {
    setPluginFlags(db, *unit, PluginFlag::HasOverride, false).ignore();
  }
}

Result<> takeOffBundle(QDDatabase& db, PluginUnit unit, BundleUnit bundleUnit) {
  const QDBundleData* bundle = _QDBundleGet(db, bundleUnit);
  const ArrayID array = bundle ? bundle->plugins : ArrayID();
  const std::span<const PluginUnit> plugins = arrayValues<PluginUnit>(db, array);
  const auto position = std::find(plugins.begin(), plugins.end(), unit);
  if (position == plugins.end()) return {};
  if (plugins.size() > 1)
    return TWArrayRemoveValueAtIndex(db.store(), db.schema().arrays, array, position - plugins.begin());
  QD_TRY(updateBundle(db, bundleUnit, [](QDBundleData& record) { record.plugins = {}; }));
  TWArrayDispose(db.store(), db.schema().arrays, array);
  return {};
}

}  // namespace

Result<PluginUnit> _QDPluginAdd(QDDatabase& db, QDPluginData record) {
  record.registrationTime = storedTime(Date::now());
  const PluginUnit unit = TWStoreAllocRecord(db.store(), db.schema().pluginTable, record);
  if (!unit) return fail(Status::OutOfSpace);
  for (const auto& [map, string] : bindingsOf(record)) {
    const Result<> bound = _QDBindableActivate(db, unit, map, string, &_QDPluginComparePriority_BindableComparitor);
    if (bound) continue;
    unbindAndFree(db, unit, record);
    return fail(bound.error());
  }
  return unit;
}

void releasePluginContents(QDDatabase& db, const QDPluginData& record) {
  for (const StringRef string : {record.bundleIdentifier, record.identifier, record.effectiveIdentifier, record.name,
                                 record.displayName, record.protocol, record.extensionPointIdentifier, record.uuid,
                                 record.codeInfoIdentifier, record.signerOrganization, record.executableName}) {
    releaseString(db, string);
  }
  for (const PlistUnit plist : {record.entitlements, record.groupContainers, record.dictionary})
    _QDPlistRemove(db, plist);
  for (const AliasUnit alias : {record.bundleAlias, record.dataContainerAlias}) _QDAliasRemove(db, alias);
  disposeStringArray(db, record.machOUUIDs);
}

Result<> setPluginFlags(QDDatabase& db, PluginUnit unit, PluginFlags flags, bool on) {
  return TWStoreUpdateRecord<QDPluginData>(db.store(), db.schema().pluginTable, unit,
                                           [&](QDPluginData& plugin) { plugin.flags.set(flags, on); });
}

Result<> setPluginProtocol(QDDatabase& db, PluginUnit unit, StringRef protocol) {
  StringRef old;
  QD_TRY(TWStoreUpdateRecord<QDPluginData>(db.store(), db.schema().pluginTable, unit, [&](QDPluginData& plugin) {
    old = std::exchange(plugin.protocol, protocol);
  }));
  retainString(db, protocol);
  _QDBindableDeactivate(db, unit, QDBindingMapID::PluginProtocol, old).ignore();
  releaseString(db, old);
  return _QDBindableActivate(db, unit, QDBindingMapID::PluginProtocol, protocol,
                             &_QDPluginComparePriority_BindableComparitor);
}

void _QDPluginRemove(QDDatabase& db, PluginUnit unit) {
  const std::optional<QDPluginData> plugin = copyPlugin(db, unit);
  if (!plugin) return;
  const std::optional<std::string> overridden =
      plugin->flags.has(PluginFlag::IsOverride) ? copyString(db, plugin->effectiveIdentifier) : std::nullopt;

  _QDPushContainerMap(db, plugin->codeInfoIdentifier, AliasUnit());
  unbindAndFree(db, unit, *plugin);
  releasePluginContents(db, *plugin);
  _QDSchemaCacheWrite(db, [&](_QDSchemaCache& cache) { cache.pluginLocalizers.erase(unit.value); });
  if (overridden) endOverrideOf(db, *overridden);
}

Result<> _QDPluginUnregister(QDDatabase& db, PluginUnit unit) {
  const std::optional<QDPluginData> plugin = copyPlugin(db, unit);
  if (!plugin) return fail(Status::NotFound);
  const Result<> delisted = takeOffBundle(db, unit, plugin->containingBundle);
  if (const auto identifier = copyString(db, plugin->identifier)) invalidateIconsLater(*identifier);

  Dictionary payload;
  QDPluginAddInfoToPayloadDict(db, payload, unit);
  _QDPluginRemove(db, unit);
  QDPluginSendNotification(db, kPluginsUnregisteredNotification, std::move(payload));
  return delisted;
}

SharedLocalizer makePluginLocalizer(const QDDatabase& db, PluginUnit unit) {
  const QDPluginData* plugin = _QDGetPlugin(db, unit);
  const Result<FSNode> node = _QDAliasCopyResolvedNode(db, plugin ? plugin->bundleAlias : AliasUnit());
  if (!node) return std::make_shared<_QDStringLocalizer>();
  return std::make_shared<_QDStringLocalizer>(node->URL(), kInfoPlistStringsFile);
}

Result<std::string> _QDPluginCopyLocalizedName(const QDDatabase& db, PluginUnit unit, bool skipDisplayName,
                                               const std::optional<Localizations>& preferredLocalizations) {
  // An empty localizer cached now would stick to the plug-in that gets this unit later.
  if (!_QDGetPlugin(db, unit)) return fail(Status::NoValue);
  const SharedLocalizer localizer =
      cachedLocalizer(db, &_QDSchemaCache::pluginLocalizers, unit.value, [&] { return makePluginLocalizer(db, unit); });
  return localizedName(*localizer,
                       {.bundleNameOnly = skipDisplayName, .preferredLocalizations = preferredLocalizations});
}

PlistUnit _QDPluginGetSDKDictionaryDataUnit(const QDDatabase& db, const QDPluginData& record) {
  const Result<ExtensionPointUnit> point = _QDExtensionPointFindWithStringID(db, record.extensionPointIdentifier);
  return point ? _QDGetExtensionPointData(db, *point)->sdkDictionary : PlistUnit();
}

void QDPluginAddInfoToPayloadDict(const QDDatabase& db, Dictionary& payload, PluginUnit unit) {
  const QDPluginData* plugin = _QDGetPlugin(db, unit);
  const std::optional<std::string> uuid = plugin ? copyString(db, plugin->uuid) : std::nullopt;
  if (!uuid) return;
  using namespace pluginPayloadKeys;
  payload.set(*uuid, Dictionary{{kBundleIdentifier, copyString(db, plugin->bundleIdentifier)},
                                {kIdentifier, copyString(db, plugin->identifier)},
                                {kEffectiveIdentifier, copyString(db, plugin->effectiveIdentifier)},
                                {kVersion, _QDVersionNumberCopyStringRepresentation(plugin->version)},
                                {kPath, _QDAliasCopyPath(db, plugin->bundleAlias).ok()}});
}

void QDPluginSendNotification(const QDDatabase& db, std::string_view name, Dictionary payload) {
  if (payload.empty() || !_QDDatabaseGetIsSeeded(db)) return;
  _QDDatabaseCommit();
  // Serial, so that a plug-in that is replaced is heard to go before it is heard to come.
  static const auto& queue = *new Queue(Queue::serial("com.zorvel.quodra.pluginnotifications"));
  queue.async([name = std::string(name), payload = std::move(payload)] { postDistributedNotification(name, payload); });
}

}  // namespace quodra
