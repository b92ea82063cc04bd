#include <map>
#include <set>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Server/Seeding/InstalledItem.h>
#include <quodra/Server/Seeding/Synchronization.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Registration/ApplicationRemoval.h>
#include <quodra/Workspace/Registration/InstallerItems.h>

namespace quodra {
namespace {

_QDInstallProgressService& observers() { return _QDInstallProgressService::sharedInstance(); }

// ---- What the installer has and the database lacks

enum class RecordState { Current, Missing, Stale };

// The two checks are readers. They fail when there is no telling.
using RecordCheck = Result<RecordState> (*)(const QDContext&, const InstalledItem&);

Result<FSNode> nodeOfItem(const InstalledItem& item) {
  Result<FSNode> node = FSNodeCreateWithURL(item.url());
  if (!node) {
    QD_LOG_ERROR(kInstallationLog,
                 "Couldn't determine if record for %@ needed to be updated, failed to create FSNode for %@",
                 item.identifier, item.url());
  }
  return node;
}

Result<RecordState> checkBundleRecord(const QDContext& context, const InstalledItem& item) {
  const FSNode node = QD_TRY(nodeOfItem(item));
  const QDBundleData* record = _QDBundleGet(context.db(), _QDBundleFindWithNode(context, node).value_or(BundleUnit()));
  if (!record) return RecordState::Missing;
  if (_QDNodeHasChanged(node, *record)) return RecordState::Stale;
  QD_LOG_NOTICE(kInstallationLog, "Skipping %@ becuase its record is up-to-date", item.url());
  return RecordState::Current;
}

Result<RecordState> checkPluginRecord(const QDContext& context, const InstalledItem& item) {
  const PluginUnit unit = _QDPluginFindWithInfo(context.db(), {.url = &item.url()}).value_or(PluginUnit());
  const QDPluginData* record = _QDGetPlugin(context.db(), unit);
  if (!record) return RecordState::Missing;
  const Result<Date> modified = QD_TRY(nodeOfItem(item)).getContentModificationDate();
  return modified && storedTime(*modified) <= record->registrationTime ? RecordState::Current : RecordState::Stale;
}

bool needsRegistration(const InstalledItem& item, RecordCheck check) {
  QD_LOG_NOTICE(kInstallationLog, "Checking if %@ needs to be registered at %@", item.identifier, item.url());
  const Result<RecordState> state =
      asDatabaseReader([&]() -> Result<RecordState> { return check(QD_TRY(_QDContextInit()), item); });
  if (!state || *state == RecordState::Current) return false;
  QD_LOG_NOTICE(kInstallationLog, "Registering %@ (%@) becuase its record is %@", item.url(), item.identifier,
                *state == RecordState::Missing ? "missing" : "stale");
  return true;
}

void announceApplication(const InstalledItem& item) {
  const auto proxy = QDApplicationProxy::applicationProxyForBundleURL(item.url());
  if (!proxy->isInstalled() && !proxy->isPlaceholder()) {
    return QD_LOG_ERROR(kInstallationLog, "Got app proxy %@ for %@ (%@), not sending any notification", *proxy,
                        item.url(), item.identifier);
  }
  observers().sendNotificationForAppProxies(ObserverNotification::DidInstall, {proxy}, false);
}

void announcePlugin(const InstalledItem& item) {
  const auto proxy = QDKavletProxy::kavletProxyForURL(item.url());
  if (!proxy) {
    return QD_LOG_ERROR(
        kInstallationLog,
        "Failed to create QDKavletProxy object for newly registered extension %@ (%@), not sending notifications",
        item.url(), item.identifier);
  }
  observers().sendNotificationForPlugins(kPluginsRegisteredNotification, {proxy});
}

void _updateBundleRecordAndNotifyIfChanged(const InstalledItem& item) {
  if (!needsRegistration(item, checkBundleRecord)) return;
  asDatabaseWriter([&] {
    const Result<> registered = registerApplicationWithDictionary(item.entries, RegistrationOption::IfModified);
    if (!registered) {
      return QD_LOG_ERROR(kInstallationLog, "registerApplicationWithDictionary returned error %d for %@ (%@)",
                          statusOf(registered), item.url(), item.identifier);
    }
    announceApplication(item);
  });
}

void _updatePluginRecordAndNotifyIfChanged(const InstalledItem& item) {
  if (!needsRegistration(item, checkPluginRecord)) return;
  asDatabaseWriter([&] {
    if (const Result<> registered = item.registerAsPlugin(); !registered) {
      return QD_LOG_ERROR(kInstallationLog, "_QDRegisterPluginWithInfo returned error %d for %@ (%@)",
                          statusOf(registered), item.url(), item.identifier);
    }
    announcePlugin(item);
  });
}

// ---- What the database has and the installer lacks

using IdentifiersByUnit = std::map<BundleUnit, std::string>;

// A reader.
IdentifiersByUnit registeredApplications() {
  IdentifiersByUnit applications;
  const Result<QDContext> context = _QDContextInit();
  if (!context) return applications;
  enumerateBundles(context->db(), [&](BundleUnit unit, const QDBundleData& bundle) {
    if (bundle._clas != QDBundleClass::Application && bundle._clas != QDBundleClass::VPNPlugin) return;
    if (auto identifier = copyString(context->db(), bundle.exactIdentifier))
      applications[unit] = std::move(*identifier);
  });
  return applications;
}

// A writer. An application that has a record newer than `before` was installed behind the enumeration's back, and
// stays.
void uninstallBundlesNotInSet(std::set<std::string> present, const IdentifiersByUnit& before) {
  const IdentifiersByUnit now = registeredApplications();
  for (const auto& [unit, identifier] : now) {
    const auto old = before.find(unit);
    if (old == before.end() || old->second != identifier) present.insert(identifier);
  }
  const Result<QDContext> context = _QDContextInit();
  if (!context) return;
  ApplicationProxies vanished;
  for (const auto& [unit, identifier] : now) {
    if (!present.insert(identifier).second) continue;
    vanished.push_back(QDApplicationProxy::applicationProxyWithBundleUnitID(unit, *context));
    if (_QDUnregisterAppWithBundleID(identifier, PlaceholdersOnly::No).result) {
      QD_LOG_NOTICE(kInstallationLog, "Unregistered %@", identifier);
    } else {
      QD_LOG_ERROR(kInstallationLog, "Failed to unregister %@", identifier);
    }
  }
  observers().sendNotificationForAppProxies(ObserverNotification::DidUninstall, vanished, false);
}

// ---- Both

void synchronizeItem(const InstalledItem& item, std::set<std::string>& present) {
  if (item.type == itemTypes::kPlugin) return _updatePluginRecordAndNotifyIfChanged(item);
  if (!isApplicationItemType(item.type) || item.type == itemTypes::kSystemAppPlaceholder) return;

  present.insert(item.identifier);
  if (item.type == itemTypes::kTarrow || item.type == itemTypes::kInternal) return;
  _updateBundleRecordAndNotifyIfChanged(item);
  if (const auto placeholder = item.parallelPlaceholder()) _updateBundleRecordAndNotifyIfChanged(*placeholder);
}

// Returns whether the installer's list was complete. Without that there is no telling what has gone.
bool synchronizeRecords() {
  const IdentifiersByUnit before = asDatabaseReader(registeredApplications);
  std::set<std::string> present;
  bool isComplete = true;
  const Result<> listed = enumerateInstalledItems([&](const Result<Dictionary>& entries) {
    if (!entries) {
      isComplete = false;
    } else if (const std::optional<InstalledItem> item = InstalledItem::from(*entries)) {
      synchronizeItem(*item, present);
    }
  });
  if (!listed || !isComplete) return false;
  asDatabaseWriter([&] { uninstallBundlesNotInSet(std::move(present), before); });
  return true;
}

void markSeedingIncomplete() {
  QD_LOG_NOTICE(kInstallationLog, "Stowline reported PartialResultsReturned = YES, setting incomplete seed flag");
  if (const Result<QDContext> context = _QDContextInit()) _QDDatabaseSetIsSeedingIncomplete(context->db(), true);
}

void synchronize() {
  QD_LOG_NOTICE(kInstallationLog, "Inconsistent state detected, syncing with Stowline");
  // A daemon that dies of the repair finds this file, and seeds afresh.
  const std::optional<URL> recoveryFile = _QDDefaults::sharedInstance().dbRecoveryFileURL();
  // The repair changes nothing that the installer does not already hold, so it goes on without the file too.
  if (recoveryFile) (void)_QDDatabaseCreateRecoveryFile(*recoveryFile);

  const bool isComplete = synchronizeRecords();
  asDatabaseWriter([&] {
    if (!isComplete) markSeedingIncomplete();
    _QDSaveImmediately(SaveRequest::Database);
    if (recoveryFile) _QDDatabaseDeleteRecoveryFile(*recoveryFile);
  });
}

}  // namespace

void _QDServer_SyncWithStowline() {
  QD_ASSERT(!_QDDatabaseGetAccessQueue()->isCurrent(), "Cannot synchronize from the database's access queue.");
  _QDServer_GetIOQueue().sync(synchronize);
}

}  // namespace quodra
