// The workspace's device identifiers and icons, and what it offers to system tools and to the test rig.

#include <quodra/Base/Logs.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Database/Session/ServerStatus.h>
#include <quodra/Database/Types/TypeRecord.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Icons/QDIconCacheClient.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>
#include <quodra/Workspace/URLs/Messages.h>

namespace quodra {
namespace {

// A failed call and an answer that holds no identifier both come back as nullopt, so callers
// cannot tell the two apart.
std::optional<UUID> ownIdentifier(DeviceIdentifierType type) {
  return _QDDDeviceIdentifierService.call(messages::getIdentifierOfType, type).value_or(std::nullopt);
}

// The checks run in order, and the first that fails is logged and settles the answer. The
// identifier must be unrestricted, must have a system placeholder proxy and must not be installed
// now, since an app that is still there leaves nothing to offer again.
bool canBeInstalledAgain(const std::string& identifier) {
  // Logs the reason and yields false, so that each check below can refuse in a single return
  // statement.
  const auto refuse = [&](std::string_view pattern) {
    QD_LOG_NOTICE(kDefaultLog, pattern, identifier);
    return false;
  };
  if (QDApplicationRestrictionsManager::sharedInstance().isApplicationRestricted(identifier))
    return refuse("**ERROR** bundleID %@ is restricted, cannot prompt to re-install.");
  if (!QDApplicationProxy::applicationProxyForSystemPlaceholder(identifier))
    return refuse("**ERROR** bundleID %@ does not represent a deletable system app.");
  if (QDApplicationProxy::applicationProxyForIdentifier(identifier)->isInstalled())
    return refuse("**ERROR** bundleID %@ does not represent a deleted system app.");
  return true;
}

// Gates the three qd_ methods below, which leave the databases alone outside the test rig.
bool isInTestRig() { return _QDDefaults::sharedInstance().isInFGTestRigInsecure(); }

}  // namespace

// ---- Device identifiers

std::optional<UUID> QDApplicationWorkspace::deviceIdentifierForVendor() const {
  return ownIdentifier(DeviceIdentifierType::Vendor);
}

std::optional<UUID> QDApplicationWorkspace::deviceIdentifierForAdvertising() const {
  return ownIdentifier(DeviceIdentifierType::Advertising);
}

// The result of the send is dropped, so the caller does not learn whether the message went out.
void QDApplicationWorkspace::clearAdvertisingIdentifier() {
  _QDDDeviceIdentifierService.send(messages::clearAllIdentifiersOfType, DeviceIdentifierType::Advertising).ignore();
}

// The caller names the vendor and the bundle here, whereas deviceIdentifierForVendor sends only
// the type. A failure again reads as no identifier.
std::optional<UUID> QDApplicationWorkspace::createDeviceIdentifierWithVendorName(const std::string& vendorName,
                                                                                 const std::string& bundleIdentifier) {
  return _QDDDeviceIdentifierService
      .call(messages::getIdentifierOfTypeForVendor, DeviceIdentifierType::Vendor, vendorName, bundleIdentifier)
      .value_or(std::nullopt);
}

void QDApplicationWorkspace::removeDeviceIdentifierForVendorName(const std::string& vendorName,
                                                                 const std::string& bundleIdentifier) {
  _QDDDeviceIdentifierService.send(messages::clearIdentifiersForUninstallation, vendorName, bundleIdentifier).ignore();
}

// ---- Icons

bool QDApplicationWorkspace::allowsAlternateIcons() const { return _QDDefaults::allowsAlternateIcons(); }

void QDApplicationWorkspace::invalidateIconCache(const std::optional<std::string>& identifier) {
  _QDIconCacheClient::sharedInstance().invalidateCacheEntriesForBundleIdentifier(identifier);
}

// ---- For system tools

Result<> QDApplicationWorkspace::_QDPrivateRebuildApplicationDatabasesForSystemApps(bool system, bool internal,
                                                                                    bool user) {
  QD_LOG_NOTICE(kDefaultLog, "Rebuilding QD database.");
  // The outcome is kept so that the second log line can state it before the caller receives it,
  // error included.
  const Result<> rebuilt = _QDDModifyService.call(messages::rebuildApplicationDatabases, system, internal, user);
  QD_LOG_NOTICE(kDefaultLog, "%s Finished rebuilding QD database.", rebuilt ? "SUCCESS" : "FAILED");
  return rebuilt;
}

// Only the SeedingIncomplete flag of the session status decides here.
bool QDApplicationWorkspace::_QDPrivateDatabaseNeedsRebuild() const {
  if (!_QDGetStatus().has(SessionStatus::SeedingIncomplete)) return false;
  QD_LOG_NOTICE(kDefaultLog, "Incomplete database seed detected, _QDPrivateDatabaseNeedsRebuild = YES");
  return true;
}

void QDApplicationWorkspace::_QDPrivateSyncWithStowline() { _QDSyncWithStowline(); }

Result<> QDApplicationWorkspace::_QDPrivateUpdateAppRemovalRestrictions() {
  return QDApplicationRestrictionsManager::sharedInstance().cleanRemovedSystemApplicationsList();
}

// Offers a removed system app again after a URL could not be opened. The app is the one the caller
// names, or else the first that claims the URL, and it has to pass canBeInstalledAgain before the
// open service hears of it. Nothing is reported back: an obstacle on the way just ends the method.
void QDApplicationWorkspace::_QDFailedToOpenURL(const std::optional<URL>& url, std::optional<std::string> identifier) {
  QD_LOG_NOTICE(kDefaultLog, "_QDFailedToOpenURL:%@ withBundle:%@", url, identifier);
  if (!_QDCurrentProcessMayMapDatabase())
    return QD_LOG_NOTICE(kDefaultLog, "**ERROR** current process MAY NOT MAP DATABASE! Ignoring failed URL");

  // A given identifier wins over the URL. With neither, or with a URL that no application claims,
  // the identifier stays empty and the check after this block returns before it is dereferenced.
  if (!identifier && url) {
    const ApplicationProxies claimants = applicationsAvailableForOpeningURL(*url);
    if (!claimants.empty()) identifier = claimants.front()->bundleIdentifier();
  }
  if (!identifier || !canBeInstalledAgain(*identifier)) return;
  // The restrictions manager chooses the identifier for the prompt, and that one is sent, though
  // the checks above were made on the original.
  const std::string offered =
      QDApplicationRestrictionsManager::sharedInstance().identifierForRemovedAppPrompt(*identifier);
  _QDDOpenService.send(messages::failedToOpenApplication, offered, url).ignore();
}

void QDApplicationWorkspace::_QDClearSchemaCaches() {
  if (!_QDCurrentProcessMayMapDatabase()) return;
  // Without a context there is no database to clear, so a failure to get one ends here silently.
  if (const Result<QDContext> context = _QDContextInit()) _QDSchemaClearAllCaches(context->db());
}

// ---- For the test rig

Result<std::shared_ptr<QDDatabase>> QDApplicationWorkspace::qd_testWithCleanDatabase() {
  if (!isInTestRig()) return fail(Status::NotInTestRig);
  // An error returns from here, before the local database is replaced, so a failed creation leaves
  // the process with the database it had.
  std::shared_ptr<QDDatabase> db = QD_TRY(_QDDatabaseCreateCleanForTesting());
  // The caller gets a pointer to the very database that is now the local one.
  _QDSetLocalDatabase(db);
  return db;
}

// There are three outcomes: true when the type was added, false outside the test rig, and an error
// when the declaration could not be added.
Result<bool> QDApplicationWorkspace::qd_injectGXTypeWithDeclaration(const Dictionary& declaration, QDDatabase& db) {
  if (!isInTestRig()) return false;
  QD_TRY(_GXTypeAddWithDeclarationDictionary(db, declaration, {}, BundleUnit()));
  return true;
}

void QDApplicationWorkspace::qd_resetTestingDatabase() {
  if (!isInTestRig()) return;
  // Neither a missing context nor a failed update is reported to the caller.
  if (Result<QDContext> context = _QDContextInit()) _QDContextUpdate(*context, true).ignore();
}

}  // namespace quodra
