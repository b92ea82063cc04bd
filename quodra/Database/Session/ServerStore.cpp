#include <thread>

#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Session/ServerStore.h>
#include <quodra/Platform/Daemon/Reachability.h>

namespace quodra {
namespace {

constexpr int kAttempts = 10;
constexpr std::chrono::milliseconds kPauseBetweenAttempts{100};

Result<ServerStore> askForStore() {
  auto reply = _QDDReadService.call(messages::getServerStore);
  if (reply && !std::get<0>(*reply)) reply = fail(Status::ServerCommunication);
  if (!reply) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: store or url %@ was nil %d, retrying", nullptr, statusOf(reply));
    return fail(statusOf(reply));
  }
  auto& [store, node] = *reply;
  return ServerStore{std::move(store), std::move(node)};
}

}  // namespace

Result<ServerStore> _QDCopyServerStore() {
  // A process that keeps failing to reach the daemon is not kept waiting each time.
  static std::atomic<bool> lastAttemptFailed = false;
  const bool pauses = !lastAttemptFailed;

  for (int attempt = 0;; ++attempt) {
    Result<ServerStore> store = askForStore();
    lastAttemptFailed = !store;
    if (store) return store;
    // Before the lines of the attempts, the one that says where the process looked.
    if (attempt == 0) explainUnreachableService(kDefaultLog, "qdd", _QDDReadService.serviceName());
    if (attempt == 0 && !_QDCheckQDDServiceAccessForAuditToken(_QDGetAuditTokenForSelf(), _QDDReadService)) {
      QD_LOG_ERROR(kDefaultLog,
                   "Quodra: Database mapping failed, process cannot lookup com.zorvel.qdd.mapdb port by name.");
      return store;
    }
    QD_LOG_ERROR(kDefaultLog, "Quodra: Database mapping failed with result %d, retries = %d", statusOf(store), attempt);
    // The last attempt is followed by its pause like the others.
    if (pauses) std::this_thread::sleep_for(kPauseBetweenAttempts);
    if (attempt + 1 == kAttempts) return store;
  }
}

}  // namespace quodra
