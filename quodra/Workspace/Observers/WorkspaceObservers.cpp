// Adding and removing the workspace's observers, and with them what the process listens to.
#include <quodra/Base/Logs.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/Observers/PostedCallbacks.h>
#include <quodra/Workspace/Observers/RemoteObserver.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

namespace quodra {
namespace {

// How long adding an observer waits for a daemon that is there but does not answer.
constexpr Seconds kPatience{2};

bool shouldConnectToQDD(const QDApplicationWorkspaceObserverProtocol& observer) {
  using Callback = ObserverCallback;
  constexpr ObserverCallbacks kSentByDaemon =
      Callback::InstallsDidStart | Callback::InstallsDidChange | Callback::InstallsDidUpdateIcon |
      Callback::WillInstall | Callback::DidInstall | Callback::DidFailToInstall | Callback::WillUninstall |
      Callback::DidUninstall | Callback::DidFailToUninstall | Callback::InstallsArePrioritized |
      Callback::IconDidChange;
  return observer.answeredCallbacks().has(kSentByDaemon);
}

struct Listening {
  static Listening& shared() {
    static auto& listening = *new Listening;
    return listening;
  }

  std::mutex mutex;  // Makes an observer's coming or going one step with what follows from it.
  PostedCallbacks postedCallbacks;
};

}  // namespace

void QDApplicationWorkspace::addObserver(const std::shared_ptr<QDApplicationWorkspaceObserverProtocol>& observer) {
  if (!observer) return;
  QD_LOG_DEBUG(kDefaultLog, "QDApplicationWorkspace: adding observer %@", observer.get());
  const bool needsDaemon = shouldConnectToQDD(*observer);

  std::unique_lock lock(Listening::shared().mutex);
  QDApplicationWorkspaceRemoteObserver::shared().addLocalObserver(observer);
  Listening::shared().postedCallbacks.listenFor(observer->answeredCallbacks());
  ObserverConnection::shared().startObserving(needsDaemon);
  lock.unlock();

  // What the caller does next reaches the daemon by another connection, and must not go unheard.
  if (needsDaemon) ObserverConnection::shared().ping(kPatience);
}

void QDApplicationWorkspace::removeObserver(const std::shared_ptr<QDApplicationWorkspaceObserverProtocol>& observer) {
  if (!observer) return;
  auto& remoteObserver = QDApplicationWorkspaceRemoteObserver::shared();
  const std::lock_guard lock(Listening::shared().mutex);
  remoteObserver.removeLocalObserver(observer);
  if (remoteObserver.currentObserverCount() > 0) return;
  if (shouldConnectToQDD(*observer)) ObserverConnection::shared().stopObserving();
  Listening::shared().postedCallbacks.stopListening();
}

}  // namespace quodra
