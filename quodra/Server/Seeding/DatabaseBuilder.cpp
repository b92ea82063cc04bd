#include <unistd.h>

#include <quodra/Base/Logs.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Items/PackageExtensions.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Server/Restrictions/ApplicationStateChanges.h>
#include <quodra/Server/Seeding/DatabaseBuilder.h>
#include <quodra/Server/Seeding/FirstBoot.h>
#include <quodra/Server/Seeding/Seeding.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {
namespace {

void setSeedingComplete(bool isComplete) {
  finishSeeding(isComplete);
  _QDSetSandboxContainerMapComplete();
  postDistributedNotification(kQDNotificationDatabaseSeedingComplete);
  _QDSetKernelPackageExtensions();
  _QDArmSaveTimer(SaveRequest::PackageExtensions);
}

void seed() {
  const bool isComplete = _QDServer_QDEnumerateAndRegisterAllBundles();
  if (!isComplete) {
    QD_LOG_NOTICE(kDefaultLog,
                  "QDDatabaseBuilder: Stowline reported PartialResultsReturned = YES, setting incomplete seed flag");
  }
  asDatabaseWriter([&] { setSeedingComplete(isComplete); });
}

void startSeeding() {
  QD_LOG_NOTICE(kDefaultLog, "QDDatabaseBuilder: Seeding database with UID: %d, EUID %d", ::getuid(),
                effectiveUserID());
  postDistributedNotification(kQDNotificationDatabaseSeedingStart);
  beginSeeding();
  _QDDatabaseGetSeedingGroup()->async(_QDServer_GetIOQueue(), [transaction = Transaction()] { seed(); });
}

}  // namespace

bool createAndSeedLocalDatabase() {
  const Result<std::shared_ptr<QDDatabase>> loaded = _QDDatabaseCreateFromPersistentStore(Clean::Yes);
  if (!loaded) {
    QD_LOG_ERROR(kDefaultLog, "QDDatabaseBuilder: Failed to read database from disk and couldn't create new one.");
    return false;
  }
  _QDSetLocalDatabase(*loaded);

  const bool needsSeeding = !_QDDatabaseGetIsSeeded(**loaded) || _QDDatabaseGetIsSeedingIncomplete(**loaded);
  needsSeeding ? startSeeding() : _QDDatabaseCommit();
  _QDDatabaseGetAccessQueue()->async(_QDSetKernelPackageExtensions);
  QDApplicationRestrictionsManager::sharedInstance().beginListeningForChanges(applicationStateAnnouncer());
  return needsSeeding;
}

}  // namespace quodra
