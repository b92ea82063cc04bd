#include <unistd.h>

#include <cstdlib>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Daemon/DaemonLifetime.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/ResourceKeys.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/Installer/Installer.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Server/OwnProfile.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Server/Seeding/DatabaseBuilder.h>
#include <quodra/Server/Seeding/Synchronization.h>
#include <quodra/Server/ServerMain.h>
#include <quodra/Server/Services/Listeners.h>
#include <quodra/Workspace/Icons/QDIconCacheClient.h>

namespace quodra {
namespace {

constexpr std::string_view kLanguageChangeNotification = "ZorvelLanguagePreferencesChangedNotification";

// How long work in hand may delay a stop.
constexpr Seconds kGracePeriod{5};

void setBackupAttributesForURL(const std::optional<URL>& url) {
  if (!url) return;
  if (const Result<> set = setResourceValue(*url, HYURLIsExcludedFromBackupKey, true); !set) {
    QD_LOG_NOTICE(kDefaultLog, "Error excluding %{private}@ from backup: %{public}@ %lli", *url, set.error().domain(),
                  set.error().code());
  }
}

void prepareContainers() {
  const _QDDefaults& defaults = _QDDefaults::sharedInstance();
  const std::optional<URL> system = defaults.systemContainerURL();
  if (system) makeDirectories(system->path(), kPrivateDirectoryMode).ignore();
  setBackupAttributesForURL(system);
  setBackupAttributesForURL(defaults.userContainerURL());
}

// The sockets come before the database: they keep a second daemon away from the first one's files.
Result<ServiceListeners> claimDevice() {
  QD_TRY(requireDeviceRoot());
  QD_TRY(prepareDeviceRoot());
  ServiceListeners listeners = QD_TRY(ServiceListeners::bindAll());
  QD_TRY(writeOwnProfile());
  return listeners;
}

// The services wait for the repair as they wait for seeding: until it is done, the store may be older than a change
// that was acknowledged before the last daemon ended.
void openDatabase() {
  const bool isSeeding = asDatabaseWriter(createAndSeedLocalDatabase);
  if (!isSeeding && _QDDatabaseSentinelGet()) {
    _QDDatabaseGetSeedingGroup()->async(_QDServer_GetIOQueue(),
                                        [transaction = Transaction()] { _QDServer_SyncWithStowline(); });
  }
}

// The process ends inside the barrier, so nothing changes after the save. Other threads are still running, so static
// destructors must not.
[[noreturn]] void saveAndExit() {
  finishCoalescedRuns();
  _QDDatabaseGetAccessQueue()->syncBarrier([] {
    if (isSavePending()) _QDSaveImmediately(SaveRequest::Database);
    ::_exit(EXIT_SUCCESS);
  });
  __builtin_unreachable();
}

// Names and icons were chosen for the old languages, and a new daemon starts without them.
void languagePrefChanged() {
  _QDDatabaseGetSeedingGroup()->wait();
  _QDDatabaseGetInstallingGroup()->wait();
  _QDIconCacheClient::sharedInstance().invalidateCacheEntriesForBundleIdentifier(std::nullopt);
  QD_LOG_NOTICE(kDefaultLog, "Quodra: received languagePrefChanged notification, exiting.");
  saveAndExit();
}

}  // namespace

int _QDServerMain() {
  DaemonLifetime lifetime;
  _QDDefaults::sharedInstance().setServer(true);
  keepEffectiveUserID();

  Result<ServiceListeners> listeners = claimDevice();
  if (!listeners) {
    QD_LOG_ERROR(kDefaultLog, "Could not start on %@: %@", deviceRoot(), listeners.error().localizedDescription());
    return EXIT_FAILURE;
  }
  prepareContainers();
  Installer::shared().removeLeftovers();
  openDatabase();
  _QDInstallProgressService::sharedInstance();
  listeners->beginListeningWithAllServices();
  const NotificationWatch languageWatch(kLanguageChangeNotification, Queue::main(), languagePrefChanged,
                                        NotificationWatch::AfterOutage::StayQuiet);

  lifetime.runUntilAskedToStop();

  finishCoalescedRuns();
  if (!Transaction::waitUntilAllClosed(kGracePeriod)) QD_LOG_ERROR(kDefaultLog, "Stopping with work unfinished.");
  saveAndExit();
}

}  // namespace quodra
