#include <quodra/Database/Bindings/ActivityTypes.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/ContainerMap.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeRecord.h>
#include <quodra/Platform/Core/ScopeExit.h>

namespace quodra {
namespace {

// Calls `change(map, string)` for each key of the bundle, up to the first failure.
Result<> forEachBinding(QDDatabase& db, const QDBundleData& bundle,
                        FunctionRef<Result<>(QDBindingMapID, StringRef)> change) {
  // Names are looked up folded, while the record keeps its spelling.
  const StringRef foldedName =
      _QDDatabaseCreateStringForRBString(db, copyString(db, bundle.name).value_or(""), Fold::Yes);
  const ScopeExit release([&] { releaseString(db, foldedName); });
  QD_TRY(change(QDBindingMapID::BundleID, bundle.identifier));
  QD_TRY(change(QDBindingMapID::BundleID, bundle.companionAppID));
  QD_TRY(change(QDBindingMapID::BundleName, bundle.filename));
  return change(QDBindingMapID::BundleName, foldedName);
}

void deactivateBindings(QDDatabase& db, BundleUnit unit, const QDBundleData& bundle) {
  // A bundle in an unsupported location was never bound, so failures mean nothing here.
  forEachBinding(db, bundle, [&](QDBindingMapID map, StringRef string) {
    _QDBindableDeactivate(db, unit, map, string).ignore();
    return Result<>();
  }).ignore();
  _QDBundleDeactivateBindingsForUserActivityTypes(db, unit, bundle).ignore();
}

void clearParallelPlaceholderMarks(QDDatabase& db, StringRef identifier) {
  for (const BundleUnit unit : bundlesWithIdentifier(db, identifier)) {
    updateBundle(db, unit, [](QDBundleData& bundle) {
      bundle._bundleFlags.set(BundleFlag::HasParallelPlaceholder, false);
    }).ignore();
  }
}

template <class Unit>
std::vector<Unit> lastToFirst(const QDDatabase& db, ArrayID array) {
  const std::span<const Unit> units = arrayValues<Unit>(db, array);
  return {units.rbegin(), units.rend()};
}

void forgetCachedValues(const QDDatabase& db, BundleUnit unit) {
  _QDSchemaCacheWrite(db, [&](_QDSchemaCache& cache) {
    std::erase_if(cache.bundleLocalizers,
                  [&](const auto& entry) { return static_cast<uint32_t>(entry.first) == unit.value; });
    cache.bundleNodes.erase(unit);
  });
}

}  // namespace

void forgetRankedBundle(const QDDatabase& db, BundleUnit unit) { db.cache().ranks.forget(unit); }

Result<BundleUnit> _QDBundleAdd(QDDatabase& db, const QDBundleData& record) {
  const BundleUnit unit = TWStoreAllocRecord(db.store(), db.schema().bundleTable, record);
  if (!unit) return fail(Status::OutOfSpace);
  _QDDatabaseSetApplicationsChanged(db, true);
  return unit;
}

Result<> activateBundleBindings(QDDatabase& db, BundleUnit unit) {
  const std::optional<QDBundleData> bundle = copyBundle(db, unit);
  if (!bundle) return fail(Status::UnitNotFound);
  return forEachBinding(db, *bundle, [&](QDBindingMapID map, StringRef string) {
    return _QDBindableActivate(db, unit, map, string, &_QDBundleComparePriority_BindableComparitor);
  });
}

Result<> _QDBundleSetFlags(QDDatabase& db, BundleUnit unit, BundleFlags flags) {
  return updateBundle(db, unit, [&](QDBundleData& bundle) { bundle._bundleFlags = flags; });
}

void _QDBundleRemove(QDDatabase& db, BundleUnit unit, Notify notify) {
  const std::optional<QDBundleData> bundle = copyBundle(db, unit);
  if (!bundle) return;

  if (isPlaceholder(*bundle)) {
    clearParallelPlaceholderMarks(db, bundle->identifier);
  } else {
    _QDPushContainerMap(db, bundle->codeInfoIdentifier, AliasUnit());
  }

  Dictionary lostPlugins;
  for (const auto claim : lastToFirst<ClaimUnit>(db, bundle->claims)) _QDClaimRemove(db, claim).ignore();
  for (const auto type : lastToFirst<TypeUnit>(db, bundle->types)) _GXTypeRemove(db, type).ignore();
  for (const auto plugin : lastToFirst<PluginUnit>(db, bundle->plugins)) {
    if (notify == Notify::Yes && !isPlaceholder(*bundle)) QDPluginAddInfoToPayloadDict(db, lostPlugins, plugin);
    _QDPluginRemove(db, plugin);
  }
  for (const auto point : lastToFirst<ExtensionPointUnit>(db, bundle->extensionPoints))
    _QDExtensionPointRemove(db, point);

  deactivateBindings(db, unit, *bundle);
  releaseBundleContents(db, *bundle);
  forgetCachedValues(db, unit);
  forgetRankedBundle(db, unit);
  TWStoreFreeUnit(db.store(), db.schema().bundleTable, unit);
  _QDDatabaseSetApplicationsChanged(db, true);

  if (notify == Notify::No) return;
  _QDDatabaseCommit();
  QDPluginSendNotification(db, kPluginsUnregisteredNotification, std::move(lostPlugins));
}

void releaseBundleContents(QDDatabase& db, const QDBundleData& record) {
  for (const StringRef string : {record.identifier,
                                 record.exactIdentifier,
                                 record.name,
                                 record.displayName,
                                 record.filename,
                                 record.signerIdentity,
                                 record.appType,
                                 record.vendorName,
                                 record.itemName,
                                 record.sourceAppIdentifier,
                                 record.appVariant,
                                 record.bundleVersion,
                                 record.shortVersionString,
                                 record.teamID,
                                 record.codeInfoIdentifier,
                                 record.signerOrganization,
                                 record.companionAppID,
                                 record.ratingLabel,
                                 record.genre,
                                 record.primaryIconName,
                                 record.briselVersion,
                                 record.complicationPrincipalClass,
                                 record.execPath,
                                 record.libraryPath}) {
    releaseString(db, string);
  }
  for (const StringRef uuid : record.machOUUIDs) {
    if (!uuid) break;
    releaseString(db, uuid);
  }
  for (const ArrayID strings : {record.libraryItems, record.activityTypes, record.counterpartIdentifiers,
                                record.supportedComplicationFamilies, record.iconFileNames, record.schemesWhitelist}) {
    disposeStringArray(db, strings);
  }
  for (const ArrayID array :
       {record.claims, record.types, record.plugins, record.extensionPoints, record.deviceFamilies}) {
    TWArrayDispose(db.store(), db.schema().arrays, array);
  }
  for (const PlistUnit plist : {record.iconsDict, record.plistRarities, record.commonPlistEntries, record.entitlements,
                                record.groupContainers, record.sandboxEnvironmentVariables}) {
    _QDPlistRemove(db, plist);
  }
  for (const AliasUnit alias : {record.alias, record.appContainerAlias, record.dataContainerAlias})
    _QDAliasRemove(db, alias);
}

std::optional<DistributedNotification> _QDBundleGetRegistrationNotification(const QDDatabase& db, BundleUnit unit,
                                                                            RegistrationOptions options,
                                                                            std::string_view name) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle) return std::nullopt;
  Dictionary userInfo;
  if (const auto identifier = copyString(db, bundle->exactIdentifier)) userInfo.set("bundleIDs", Array{*identifier});
  userInfo.set(kRBBundleDisplayNameKey, copyString(db, bundle->displayName));
  userInfo.set("isPlaceholder", isPlaceholder(*bundle));
  if (options.has(RegistrationOption::Force)) userInfo.set("isForcedUpdate", true);
  return DistributedNotification{std::string(name), std::move(userInfo)};
}

bool _QDBundleDataMayBeOnNetwork(const QDDatabase& db, const QDBundleData& record) {
  const QDContainerData* container = _QDContainerGet(db, record.container);
  return container && !container->flags.has(ContainerFlag::Local);
}

bool _QDBundleDataIsIncomplete(const QDDatabase& db, const QDBundleData& record) {
  if (record._bundleFlags.has(BundleFlag::Incomplete)) return true;
  return std::ranges::any_of(arrayValues<PluginUnit>(db, record.plugins), [&](PluginUnit unit) {
    const QDPluginData* plugin = _QDGetPlugin(db, unit);
    return plugin && !plugin->entitlements;
  });
}

}  // namespace quodra
