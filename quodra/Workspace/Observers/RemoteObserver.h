// The one observer that the daemon knows in this process. It passes each callback on to the local observers that answer
// it. Any thread may use it, and observers may come and go while callbacks run.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>

namespace quodra {

class QDApplicationWorkspaceRemoteObserver {
 public:
  using LocalObserver = std::shared_ptr<QDApplicationWorkspaceObserverProtocol>;

  static QDApplicationWorkspaceRemoteObserver& shared();

  // Its callbacks as the daemon's messages.
  ExportedObject workspaceObserverInterface();

  // They are held weakly, and called in the order in which they were added.
  void addLocalObserver(const LocalObserver& observer);
  void removeLocalObserver(const LocalObserver& observer);
  size_t currentObserverCount() const;

  // ---- The callbacks

  // Any that takes one list of applications, except InstallsDidChange.
  void receive(ObserverCallback callback, ApplicationProxies applications);
  // Any of kPluginCallbacks.
  void receiveForPlugins(ObserverCallback callback, const KavletProxies& plugins);
  void applicationInstallsDidChange(std::vector<std::string> identifiers);
  void applicationInstallsArePrioritized(const ApplicationProxies& prioritized, const ApplicationProxies& paused);
  void networkUsageChanged(bool usingNetwork);

  // After the daemon has restarted, and this process has registered with it again: tells the observers of installs and
  // uninstalls what changed since they last heard, once the daemon has taken the registration.
  void catchUpAfterRestart();

 private:
  using Member = void (QDApplicationWorkspaceObserverProtocol::*)(const ApplicationProxies&);

  QDApplicationWorkspaceRemoteObserver() = default;

  std::vector<LocalObserver> localObserversAnswering(ObserverCallback callback) const;
  // Whether any observer answers the callback, even if there was nothing to show to it.
  bool messageObservers(ObserverCallback callback, Member member, const ApplicationProxies& applications) const;
  void applicationInstallsDidStart(const ApplicationProxies& applications) const;
  void applicationsDidInstall(const ApplicationProxies& applications);

  using Installed = std::map<std::string, std::shared_ptr<QDApplicationProxy>>;
  static std::optional<Installed> listInstalled();
  void noteHeard(ObserverCallback callback, const ApplicationProxies& applications);
  void tellWhatWasMissed(std::optional<Installed> now);

  mutable std::mutex _mutex;
  std::vector<LocalObserver::weak_type> _observers;
  // What the observers of installs and uninstalls last heard to be installed, by identifier. Used on the callback queue
  // only; nothing before such an observer is added, or in a process that may not list the applications.
  std::optional<Installed> _installed;
  // While the store is compared after a restart: the applications that the daemon told of meanwhile.
  std::optional<std::set<std::string>> _heardWhileCatchingUp;
  const Queue _progressSubscriptionsQueue = Queue::concurrent(
      "QDApplicationWorkspaceRemoteObserver.progress.subscriptions", Queue::global(Priority::Background));
};

}  // namespace quodra
