#include <algorithm>

#include <quodra/Base/CrashMessage.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Workspace/Observers/Messages.h>
#include <quodra/Workspace/Observers/RemoteObserver.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

namespace quodra {
namespace {

using Callback = ObserverCallback;
using Local = QDApplicationWorkspaceObserverProtocol;
using RemoteObserver = QDApplicationWorkspaceRemoteObserver;

constexpr Seconds kCrashMessageLifetime{2};

enum class Thread : bool { Caller, CallbackQueue };
// Whether the process drops its copy of the database first, so that observers find what they are told of.
enum class Snapshot : bool { Keep, Drop };

struct ApplicationRoute {
  Callback callback;
  messages::AboutApplications message;
  void (Local::*member)(const ApplicationProxies&);
  Thread thread;
  Snapshot snapshot;
  std::string_view logFormat;
  LogLevel logLevel = LogLevel::Notice;
};

constexpr ApplicationRoute kApplicationRoutes[] = {
    {Callback::InstallsDidStart, messages::applicationInstallsDidStart, &Local::applicationInstallsDidStart,
     Thread::CallbackQueue, Snapshot::Drop, "Quodra observer: InstallsStarted %@"},
    {Callback::InstallsDidUpdateIcon, messages::applicationInstallsDidUpdateIcon,
     &Local::applicationInstallsDidUpdateIcon, Thread::CallbackQueue, Snapshot::Drop,
     "Quodra observer: IconsUpdated %@"},
    {Callback::WillInstall, messages::applicationsWillInstall, &Local::applicationsWillInstall, Thread::CallbackQueue,
     Snapshot::Drop, "Quodra observer: Will install %@"},
    {Callback::DidInstall, messages::applicationsDidInstall, &Local::applicationsDidInstall, Thread::CallbackQueue,
     Snapshot::Drop, "Received applicationsDidInstall:%@"},
    {Callback::DidFailToInstall, messages::applicationsDidFailToInstall, &Local::applicationsDidFailToInstall,
     Thread::CallbackQueue, Snapshot::Drop, "Quodra observer: Apps Failed be installed: %@", LogLevel::Error},
    {Callback::WillUninstall, messages::applicationsWillUninstall, &Local::applicationsWillUninstall,
     Thread::CallbackQueue, Snapshot::Drop, "Quodra observer: Will uninstall %@"},
    {Callback::DidUninstall, messages::applicationsDidUninstall, &Local::applicationsDidUninstall,
     Thread::CallbackQueue, Snapshot::Drop, "Quodra observer: Uninstalled %@"},
    {Callback::DidFailToUninstall, messages::applicationsDidFailToUninstall, &Local::applicationsDidFailToUninstall,
     Thread::CallbackQueue, Snapshot::Keep, "Quodra observer: Apps Failed be Uninstalled: %@", LogLevel::Error},
    {Callback::InstallsDidPause, messages::applicationInstallsDidPause, &Local::applicationInstallsDidPause,
     Thread::Caller, Snapshot::Keep, "Quodra observer: PAUSE %@"},
    {Callback::InstallsDidResume, messages::applicationInstallsDidResume, &Local::applicationInstallsDidResume,
     Thread::Caller, Snapshot::Keep, "Quodra observer: RESUME %@"},
    {Callback::InstallsDidCancel, messages::applicationInstallsDidCancel, &Local::applicationInstallsDidCancel,
     Thread::Caller, Snapshot::Keep, "Quodra observer: CANCEL %@"},
    {Callback::InstallsDidPrioritize, messages::applicationInstallsDidPrioritize,
     &Local::applicationInstallsDidPrioritize, Thread::Caller, Snapshot::Keep, "Quodra observer: PRIORITIZE %@"},
    {Callback::StateDidChange, messages::applicationStateDidChange, &Local::applicationStateDidChange, Thread::Caller,
     Snapshot::Drop, "Quodra observer: StateChange %@"},
    {Callback::IconDidChange, messages::applicationIconDidChange, &Local::applicationIconDidChange, Thread::Caller,
     Snapshot::Drop, "Quodra observer: IconChange %@"},
};

struct PluginRoute {
  Callback callback;
  messages::AboutPlugins message;
  void (Local::*member)(const KavletProxies&);
  Snapshot snapshot;
  std::string_view logFormat;
};

constexpr PluginRoute kPluginRoutes[] = {
    {Callback::PluginsDidInstall, messages::pluginsDidInstall, &Local::pluginsDidInstall, Snapshot::Drop,
     "Quodra observer: Installed plugins %@"},
    {Callback::PluginsWillUninstall, messages::pluginsWillUninstall, &Local::pluginsWillUninstall, Snapshot::Keep,
     "Quodra observer: Plugins will be removed: %@"},
    {Callback::PluginsDidUninstall, messages::pluginsDidUninstall, &Local::pluginsDidUninstall, Snapshot::Keep,
     "Quodra observer: Uninstalled plugins %@"},
};

template <class Route, size_t Count>
const Route& routeFor(Callback callback, const Route (&routes)[Count]) {
  const Route* route = std::find_if(routes, routes + Count, [&](auto& each) { return each.callback == callback; });
  QD_ASSERT(route != routes + Count, "Callback %x does not take this kind of argument.", callback);
  return *route;
}

ApplicationProxies arrayByFilteringLaunchProhibitedAppsFrom(ApplicationProxies applications) {
  std::erase_if(applications, [](const auto& application) { return application->isLaunchProhibited(); });
  return applications;
}

// The application as it is now; null if it has gone again, or its bundle has.
std::shared_ptr<QDApplicationProxy> confirmInstalled(const QDApplicationProxy& announced) {
  const std::optional<std::string>& identifier = announced.applicationIdentifier();
  if (!identifier) {
    QD_LOG_ERROR(kDefaultLog, "QDApplicationProxy %@ is invalid (has nil identifier)", announced);
    return nullptr;
  }
  auto application = QDApplicationProxy::applicationProxyForIdentifier(*identifier, /*placeholder=*/false);
  if (!application->isInstalled() || !application->bundleURL()) {
    QD_LOG_ERROR(kDefaultLog, "QDApplicationProxy %@ is invalid", announced);
    return nullptr;
  }
  const std::optional<std::string> path = application->bundleURL()->fileSystemPath();
  if (path && fileStatus(*path, Links::Follow).is(Errno::NoSuchFile)) {
    QD_LOG_ERROR(kDefaultLog, "App validation Failed: bundle path does not exist %@", path);
    _QDLogStepAsync(LogStep::DidInstallReceived, false, *identifier,
                    "App validation failed, ignoring didInstall notification for %@", application);
    return nullptr;
  }
  _QDLogStepAsync(LogStep::DidInstallReceived, true, *identifier, "applicationsDidInstall %@", application);
  return application;
}

// Without taking a reference, which might turn out to be the last and run a destructor under the lock.
template <class T>
bool isSame(const std::weak_ptr<T>& held, const std::shared_ptr<T>& other) {
  return !held.owner_before(other) && !other.owner_before(held);
}

}  // namespace

RemoteObserver& RemoteObserver::shared() {
  static auto& observer = *new RemoteObserver;
  return observer;
}

ExportedObject RemoteObserver::workspaceObserverInterface() {
  Interface<> interface;
  for (const ApplicationRoute& route : kApplicationRoutes)
    interface.on(route.message, std::bind_front(&RemoteObserver::receive, this, route.callback));
  for (const PluginRoute& route : kPluginRoutes)
    interface.on(route.message, std::bind_front(&RemoteObserver::receiveForPlugins, this, route.callback));
  return interface
      .on(messages::applicationInstallsDidChange, std::bind_front(&RemoteObserver::applicationInstallsDidChange, this))
      .on(messages::applicationInstallsArePrioritized,
          std::bind_front(&RemoteObserver::applicationInstallsArePrioritized, this))
      .on(messages::networkUsageChanged, std::bind_front(&RemoteObserver::networkUsageChanged, this));
}

// ---- The local observers

void RemoteObserver::addLocalObserver(const LocalObserver& observer) {
  const std::lock_guard lock(_mutex);
  std::erase_if(_observers, [](const auto& held) { return held.expired(); });
  if (std::none_of(_observers.begin(), _observers.end(), [&](const auto& held) { return isSame(held, observer); }))
    _observers.push_back(observer);
}

void RemoteObserver::removeLocalObserver(const LocalObserver& observer) {
  const std::lock_guard lock(_mutex);
  std::erase_if(_observers, [&](const auto& held) { return isSame(held, observer); });
}

size_t RemoteObserver::currentObserverCount() const {
  const std::lock_guard lock(_mutex);
  return std::count_if(_observers.begin(), _observers.end(), [](const auto& held) { return !held.expired(); });
}

std::vector<RemoteObserver::LocalObserver> RemoteObserver::localObserversAnswering(Callback callback) const {
  std::unique_lock lock(_mutex);
  const auto all = _observers;
  lock.unlock();
  std::vector<LocalObserver> answering;
  for (const auto& held : all) {
    if (auto observer = held.lock(); observer && observer->answeredCallbacks().has(callback))
      answering.push_back(std::move(observer));
  }
  return answering;
}

bool RemoteObserver::messageObservers(Callback callback, Member member, const ApplicationProxies& applications) const {
  const ApplicationProxies filtered = arrayByFilteringLaunchProhibitedAppsFrom(applications);
  if (filtered.size() < applications.size())
    QD_LOG_NOTICE(kInstallationLog, "Quodra observer: Filtering notification for launch-prohibited apps");

  const std::vector<LocalObserver> observers = localObserversAnswering(callback);
  for (const LocalObserver& observer : observers) {
    if (observer->observeLaunchProhibitedApps()) {
      std::invoke(member, observer, applications);
    } else if (!filtered.empty()) {
      std::invoke(member, observer, filtered);
    }
  }
  return !observers.empty();
}

// ---- The callbacks

void RemoteObserver::receive(Callback callback, ApplicationProxies applications) {
  const ApplicationRoute& route = routeFor(callback, kApplicationRoutes);
  QD_LOG_AT(route.logLevel, kInstallationLog, route.logFormat, applications);
  auto deliver = [this, &route, applications = std::move(applications)] {
    if (route.snapshot == Snapshot::Drop) _QDContextInvalidate().ignore();
    if (route.callback == Callback::InstallsDidStart) return applicationInstallsDidStart(applications);
    if (route.callback == Callback::DidInstall) return applicationsDidInstall(applications);
    messageObservers(route.callback, route.member, applications);
  };
  route.thread == Thread::Caller ? deliver() : QDApplicationWorkspace::callbackQueue().async(std::move(deliver));
}

void RemoteObserver::applicationInstallsDidStart(const ApplicationProxies& applications) const {
  if (!messageObservers(Callback::InstallsDidStart, &Local::applicationInstallsDidStart, applications)) return;
  // To ask for a progress subscribes to it, so that it is there when an observer wants it.
  _progressSubscriptionsQueue.async([applications] {
    for (const auto& application : applications) application->installProgress();
  });
}

void RemoteObserver::applicationsDidInstall(const ApplicationProxies& applications) const {
  const DatabaseKnowledge knowledge = QDApplicationWorkspace::defaultWorkspace().getKnowledgeUUID();
  _QDSetCrashMessage(
      format("Quodra observer: Installed %@ {%@ %@}", applications, knowledge.cacheGUID, knowledge.sequenceNumber));
  ApplicationProxies confirmed;
  for (const auto& announced : applications) {
    if (auto application = confirmInstalled(*announced)) confirmed.push_back(std::move(application));
  }
  messageObservers(Callback::DidInstall, &Local::applicationsDidInstall, confirmed);
  _QDClearCrashMessageAfterDelay(kCrashMessageLifetime);
}

void RemoteObserver::applicationInstallsDidChange(std::vector<std::string> identifiers) {
  QDApplicationWorkspace::callbackQueue().async([this, identifiers = std::move(identifiers)] {
    QD_LOG_DEBUG(kInstallationLog, "Quodra: observer: installProgress changed %@", identifiers);
    ApplicationProxies placeholders;
    for (const std::string& identifier : identifiers) {
      auto proxy = QDApplicationProxy::applicationProxyForIdentifier(identifier, /*placeholder=*/true);
      if (proxy->appState().isValid() && proxy->isPlaceholder()) placeholders.push_back(std::move(proxy));
    }
    _QDContextInvalidate().ignore();
    if (!placeholders.empty())
      messageObservers(Callback::InstallsDidChange, &Local::applicationInstallsDidChange, placeholders);
  });
}

void RemoteObserver::receiveForPlugins(Callback callback, const KavletProxies& plugins) {
  const PluginRoute& route = routeFor(callback, kPluginRoutes);
  QD_LOG_NOTICE(kInstallationLog, route.logFormat, plugins);
  if (route.snapshot == Snapshot::Drop) _QDContextInvalidate().ignore();
  for (const LocalObserver& observer : localObserversAnswering(callback)) std::invoke(route.member, observer, plugins);
}

void RemoteObserver::applicationInstallsArePrioritized(const ApplicationProxies& prioritized,
                                                       const ApplicationProxies& paused) {
  QD_LOG_DEBUG(kInstallationLog, "Quodra observer: Catchup Callback");
  QD_LOG_DEBUG(kInstallationLog, "Quodra observer: Prioritized apps: %@", prioritized);
  QD_LOG_DEBUG(kInstallationLog, "Quodra observer: Paused apps: %@", paused);
  for (const LocalObserver& observer : localObserversAnswering(Callback::InstallsArePrioritized))
    observer->applicationInstallsArePrioritized(prioritized, paused);
}

void RemoteObserver::networkUsageChanged(bool usingNetwork) {
  QD_LOG_NOTICE(kInstallationLog, "Quodra observer: NetworkUsageChanged using network: %@",
                usingNetwork ? "YES" : "NO");
  for (const LocalObserver& observer : localObserversAnswering(Callback::NetworkUsageChanged))
    observer->networkUsageChanged(usingNetwork);
}

}  // namespace quodra
