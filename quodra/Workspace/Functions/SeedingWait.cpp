#include <thread>

#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Session/ServerStatus.h>
#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Functions/SeedingWait.h>

namespace quodra {
namespace {

bool isSeeding() { return _QDGetStatus().has(SessionStatus::SeedingInProgress); }

}  // namespace

void blockWhileSeedingDatabase() {
  const Flags<SessionStatus> status = _QDGetStatus();
  if (status.has(SessionStatus::Seeded)) return;
  if (!status.has(SessionStatus::SeedingInProgress)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!isSeeding()) return;
  }

  QD_LOG_NOTICE(kDefaultLog, "Waiting for Quodra seeding, UID %d", effectiveUserID());
  // qdd announces the end of seeding as a distributed notification. The handler holds the watch weakly, so that the
  // watch is cancelled when the last of this function and the work item lets it go.
  const auto watch = std::make_shared<DistributedObserver>();
  const Queue& queue = Queue::global(Priority::UserInitiated);
  _QDDispatchWithTimeout<bool>(kSeedingWaitLimit, queue, [watch, &queue](_QDDispatchWithTimeoutCompletion<bool> done) {
    const std::weak_ptr<DistributedObserver> weakWatch = watch;
    *watch = DistributedObserver(kQDNotificationDatabaseSeedingComplete, queue,
                                 [done, weakWatch](const DistributedNotification&) {
                                   if (isSeeding()) return;
                                   done(true, std::nullopt);
                                   if (const auto watch = weakWatch.lock()) watch->cancel();
                                 });
    // Seeding may have ended between the first look and the registration.
    if (!isSeeding()) {
      done(true, std::nullopt);
      watch->cancel();
    }
  });
  watch->cancel();

  if (isSeeding()) {
    QD_LOG_ERROR(kDefaultLog, "Quodra seeding did not complete");
  } else {
    QD_LOG_NOTICE(kDefaultLog, "Quodra seeding complete");
  }
}

}  // namespace quodra
