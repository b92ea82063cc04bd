/*
 * Turns a bundle's database record into the plain structures that proxies hold. The readers that
 * take a unit look up its record and pass it to the overload that takes the record, where the work
 * is done. There, string references become strings, aliases become URLs, and property lists are
 * wrapped as lazy lists. In the lists of icon names and UUIDs, an entry that cannot be read is
 * left out, so that it does not cost the caller the others.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/Architectures.h>
#include <quodra/Database/Bundles/VendorName.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Strings.h>
#include <quodra/Workspace/Proxies/RecordReading.h>

namespace quodra {
namespace {

std::optional<URL> bundleURLOf(const QDDatabase& db, const QDBundleData& bundle) {
  return urlOfAlias(db, bundle.alias, bundle._itemFlags.has(ItemFlag::Container));
}

SharedLazyPropertyList lazyList(const QDContext& context, PlistUnit unit) {
  return _QDLazyPropertyList::lazyPropertyListWithContext(context, unit);
}

// The information property list is stored in two parts, which are put together as one lazy list
// with the rarities first. With just one part present that part is returned as it is, and with
// neither the result is null.
SharedLazyPropertyList infoDictionaryOf(const QDContext& context, const QDBundleData& bundle) {
  const SharedLazyPropertyList rarities = lazyList(context, bundle.plistRarities);
  const SharedLazyPropertyList common = lazyList(context, bundle.commonPlistEntries);
  if (rarities && common) return _QDLazyPropertyList::lazyPropertyListWithLazyPropertyLists({rarities, common});
  return rarities ? rarities : common;
}

std::vector<std::string> iconFileNamesOf(const QDDatabase& db, const QDBundleData& bundle) {
  std::vector<std::string> names;
  for (const StringRef string : arrayValues<StringRef>(db, bundle.iconFileNames)) {
    // A name that cannot be copied is logged and passed over, so the result may be shorter than
    // the stored array, and positions in the two need not agree.
    if (std::optional<std::string> name = copyString(db, string)) {
      names.push_back(std::move(*name));
    } else {
      QD_LOG_NOTICE(kDefaultLog, "Invaid icon file name saved for app %@ (unit ID %lx)",
                    copyString(db, bundle.exactIdentifier), string.value);
    }
  }
  return names;
}

std::vector<UUID> machOUUIDsOf(const QDDatabase& db, const QDBundleData& bundle) {
  std::vector<UUID> uuids;
  for (const StringRef string : bundle.machOUUIDs) {
    // An empty slot ends the list, whereas text that is no UUID only loses its own entry. Slots
    // holding A, bad text, B, empty, C thus give A and B; C is not reached.
    if (!string) break;
    const StringCharacters text = stringCharacters(db, string);
    if (const std::optional<UUID> uuid = UUID::parse(text.view())) {
      uuids.push_back(*uuid);
    } else {
      QD_LOG_NOTICE(kDefaultLog, "Quodra: Failed to create a UUID from invalid string %@", text.view());
    }
  }
  return uuids;
}

std::vector<UUID> pluginUUIDsOf(const QDDatabase& db, const QDBundleData& bundle) {
  std::vector<UUID> uuids;
  for (const PluginUnit unit : arrayValues<PluginUnit>(db, bundle.plugins)) {
    const QDPluginData* plugin = _QDGetPlugin(db, unit);
    // A plug-in without a record is skipped, as is one whose UUID does not parse, here without a
    // log message. The result can therefore have fewer entries than the bundle has plug-in units.
    if (!plugin) continue;
    if (const auto uuid = UUID::parse(stringCharacters(db, plugin->uuid).view())) uuids.push_back(*uuid);
  }
  return uuids;
}

std::vector<int32_t> deviceFamiliesOf(const QDDatabase& db, const QDBundleData& bundle) {
  const std::span<const uint32_t> families = arrayValues<uint32_t>(db, bundle.deviceFamilies);
  // Zero ends the families: {1, 2, 0, 0} gives {1, 2}. If there is no zero, find() returns the end
  // and the whole array is taken.
  return {families.begin(), std::ranges::find(families, 0u)};
}

}  // namespace

BoundIcon readBoundIcon(const QDContext& context, BundleUnit unit) {
  const QDBundleData& bundle = *_QDBundleGet(context.db(), unit);
  return readBoundIcon(context, bundle, bundleURLOf(context.db(), bundle));
}

BoundIcon readBoundIcon(const QDContext& context, const QDBundleData& bundle, std::optional<URL> bundleURL) {
  const QDDatabase& db = context.db();
  // isBadge and typeIconOwner are not named here and so keep their defaults. The cache key is the
  // same default name for every bundle read this way. The URL was taken by value, so it can be
  // moved into the result.
  return {.containerURL = urlOfAlias(db, bundle.appContainerAlias),
          .dataContainerURL = urlOfAlias(db, bundle.dataContainerAlias),
          .resourcesDirectoryURL = std::move(bundleURL),
          .iconsDictionary = lazyList(context, bundle.iconsDict),
          .cacheKey = std::string(QDDefaultIconName),
          .fileNames = iconFileNamesOf(db, bundle),
          .isPrerendered = bundle._iconFlags.has(IconFlag::Prerendered)};
}

std::optional<std::string> readBundleType(const QDContext& context, BundleUnit unit, QDBundleType type) {
  return readBundleType(context, *_QDBundleGet(context.db(), unit), type);
}

std::optional<std::string> readBundleType(const QDContext& context, const QDBundleData& bundle, QDBundleType type) {
  std::optional<std::string> bundleType = copyString(context.db(), bundle.appType);
  // Only an application falls back to the user type when its record names none. For other kinds of
  // bundle the answer stays empty, so callers must allow for that.
  if (!bundleType && type == QDBundleType::Application) bundleType = QDUserApplicationType;
  return bundleType;
}

BundleDetails readBundleDetails(const QDContext& context, BundleUnit unit, QDBundleType type) {
  return readBundleDetails(context, *_QDBundleGet(context.db(), unit), type);
}

BundleDetails readBundleDetails(const QDContext& context, const QDBundleData& bundle, QDBundleType type) {
  const QDDatabase& db = context.db();
  // A VPN plug-in gets no bundle version, even if its record has one. The cache GUID belongs to
  // the database as a whole, while the sequence number is the record's own. The type comes from
  // readBundleType(), so both readers give the same answer for a bundle.
  BundleDetails details{
      .bundleType = readBundleType(context, bundle, type),
      .bundleURL = bundleURLOf(db, bundle),
      .bundleExecutable = copyString(db, bundle.execPath),
      .bundleVersion = type == QDBundleType::VPNPlugin ? std::nullopt : copyString(db, bundle.bundleVersion),
      .sdkVersion = _QDVersionNumberCopyStringRepresentation(bundle._execSDKVersion),
      .signerIdentity = copyString(db, bundle.signerIdentity),
      .machOUUIDs = machOUUIDsOf(db, bundle),
      .cacheGUID = _QDDatabaseGetCacheGUID(db),
      .sequenceNumber = static_cast<uint32_t>(bundle.sequenceNumber),
      .compatibilityState = static_cast<uint32_t>(bundle.compatibilityState),
      .isContainerized = bundle._bundleFlags.has(BundleFlag::Containerized),
      .infoDictionary = infoDictionaryOf(context, bundle),
      .groupContainers = lazyList(context, bundle.groupContainers),
      .entitlements = lazyList(context, bundle.entitlements),
      .environmentVariables = lazyList(context, bundle.sandboxEnvironmentVariables),
  };
  return details;
}

ApplicationDetails readApplicationDetails(const QDContext& context, BundleUnit unit) {
  return readApplicationDetails(context, *_QDBundleGet(context.db(), unit));
}

ApplicationDetails readApplicationDetails(const QDContext& context, const QDBundleData& bundle) {
  const QDDatabase& db = context.db();
  // installType is nonzero only for a placeholder, while originalInstallType keeps the record's
  // value in either case. A stored 4 gives 4 and 4 for a placeholder, but 0 and 4 for an installed
  // application. vendorName is copied from the record; the vendor name for device identifiers is
  // worked out separately and may differ, so the two must not be exchanged.
  return {
      .itemID = bundle.itemID,
      .teamID = copyString(db, bundle.teamID),
      .pluginUUIDs = pluginUUIDsOf(db, bundle),
      .installType = isPlaceholder(bundle) ? bundle.installType : 0,
      .originalInstallType = bundle.installType,
      .activityTypes = _QDDatabaseGetStringArray(db, bundle.activityTypes),
      .bundleModTime = bundle._mtime,
      .registeredDate = _QDBundleDataGetRegTime(bundle),
      .vendorName = copyString(db, bundle.vendorName),
      .deviceIdentifierVendorName = vendorNameForDeviceIdentifiers(db, bundle),
      .shortVersionString = copyString(db, bundle.shortVersionString),
      .storeFront = bundle.storefront,
      .versionID = bundle.versionIdentifier,
      .preferredArchitecture = preferredLaunchArchitecture(db, bundle),
      .itemName = copyString(db, bundle.itemName),
      .deviceFamily = deviceFamiliesOf(db, bundle),
      .purchaserYRID = bundle.purchaserYRID,
      .downloaderYRID = bundle.downloaderYRID,
      .familyID = bundle.familyID,
      .minimumSystemVersion = _QDVersionNumberCopyStringRepresentation(bundle._minSystemVersion),
      .maximumSystemVersion = _QDVersionNumberCopyStringRepresentation(bundle._maxSystemVersion),
      .sourceAppIdentifier = copyString(db, bundle.sourceAppIdentifier),
      .companionApplicationIdentifier = copyString(db, bundle.companionAppID),
      .counterpartIdentifiers = _QDDatabaseGetStringArray(db, bundle.counterpartIdentifiers),
      .applicationVariant = copyString(db, bundle.appVariant),
      .ratingLabel = copyString(db, bundle.ratingLabel),
      .ratingRank = bundle.ratingRank,
      .genre = copyString(db, bundle.genre),
      .genreID = bundle.genreID,
      .signerOrganization = copyString(db, bundle.signerOrganization),
      .installFailureReason = bundle.installFailureReason,
      .staticDiskUsage = uint64_t{bundle.staticDiskUsage},
      .briselVersion = copyString(db, bundle.briselVersion),
      .complicationPrincipalClass = copyString(db, bundle.complicationPrincipalClass),
      .supportedComplicationFamilies = _QDDatabaseGetStringArray(db, bundle.supportedComplicationFamilies),
  };
}

}  // namespace quodra
