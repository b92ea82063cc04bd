#include <algorithm>

#include <quodra/Base/CrashMessage.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Workspace/Observers/Messages.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/Observers/RemoteObserver.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

namespace quodra {
namespace {

using Callback = ObserverCallback;
using Local = QDApplicationWorkspaceObserverProtocol;
using RemoteObserver = QDApplicationWorkspaceRemoteObserver;

constexpr Seconds kCrashMessageLifetime{2};
// How long a catch-up waits for the restarted daemon to take this process's registration.
constexpr Seconds kRestartPatience{10};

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

bool isSameInstallation(const QDApplicationProxy& one, const QDApplicationProxy& other) {
  return one.bundleVersion() == other.bundleVersion() && one.registeredDate() == other.registeredDate() &&
         one.bundleURL() == other.bundleURL();
}

bool hearsOfInstalls(const QDApplicationWorkspaceObserverProtocol& observer) {
  const ObserverCallbacks answered = observer.answeredCallbacks();
  return answered.has(Callback::DidInstall) || answered.has(Callback::DidUninstall);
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
  if (hearsOfInstalls(*observer)) {
    QDApplicationWorkspace::callbackQueue().async([this] {
      if (!_installed) _installed = listInstalled();
    });
  }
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
    if (route.callback == Callback::DidUninstall) noteHeard(Callback::DidUninstall, applications);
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

void RemoteObserver::applicationsDidInstall(const ApplicationProxies& applications) {
  const DatabaseKnowledge knowledge = QDApplicationWorkspace::defaultWorkspace().getKnowledgeUUID();
  _QDSetCrashMessage(
      format("Quodra observer: Installed %@ {%@ %@}", applications, knowledge.cacheGUID, knowledge.sequenceNumber));
  ApplicationProxies confirmed;
  for (const auto& announced : applications) {
    if (auto application = confirmInstalled(*announced)) confirmed.push_back(std::move(application));
  }
  noteHeard(Callback::DidInstall, confirmed);
  messageObservers(Callback::DidInstall, &Local::applicationsDidInstall, confirmed);
  _QDClearCrashMessageAfterDelay(kCrashMessageLifetime);
}

// ---- What the observers of installs and uninstalls know

// Nothing when there is no telling.
std::optional<RemoteObserver::Installed> RemoteObserver::listInstalled() {
  if (!_QDCurrentProcessMayMapDatabase()) return std::nullopt;
  _QDContextInvalidate().ignore();
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  Installed installed;
  enumerateBundles(context->db(), [&](BundleUnit unit, const QDBundleData& bundle) {
    if (bundle._clas != QDBundleClass::Application || isPlaceholder(bundle)) return;
    auto application = QDApplicationProxy::applicationProxyWithBundleUnitID(unit, *context);
    const std::optional<std::string>& identifier = application->bundleIdentifier();
    if (identifier && application->bundleType() != QDHiddenAppType) installed.emplace(*identifier, application);
  });
  return installed;
}

void RemoteObserver::noteHeard(Callback callback, const ApplicationProxies& applications) {
  if (!_installed) return;
  for (const auto& application : applications) {
    const std::optional<std::string>& identifier = application->bundleIdentifier();
    if (!identifier) continue;
    if (_heardWhileCatchingUp) _heardWhileCatchingUp->insert(*identifier);
    if (callback == Callback::DidUninstall) {
      _installed->erase(*identifier);
    } else if (!application->isPlaceholder()) {
      (*_installed)[*identifier] = application;
    }
  }
}

// The restarted daemon takes the registration only once its store is repaired, and from then on tells the process of
// every change; what it had acknowledged before, and not told, shows in the store. An application that the daemon
// tells of while the store is compared is left to what it tells.
void RemoteObserver::catchUpAfterRestart() {
  QDApplicationWorkspace::callbackQueue().async([this] {
    if (!_installed) return;
    if (!_heardWhileCatchingUp) _heardWhileCatchingUp.emplace();
    Queue::global().async([this] {
      ObserverConnection::shared().ping(kRestartPatience);  // The registration is taken.
      std::optional<Installed> now = listInstalled();
      ObserverConnection::shared().ping(kRestartPatience);  // All that was to be told of what it shows is on its way.
      QDApplicationWorkspace::callbackQueue().async(
          [this, now = std::move(now)]() mutable { tellWhatWasMissed(std::move(now)); });
    });
  });
}

void RemoteObserver::tellWhatWasMissed(std::optional<Installed> now) {
  const std::set<std::string> heard =
      std::exchange(_heardWhileCatchingUp, std::nullopt).value_or(std::set<std::string>{});
  if (!now || !_installed) return;
  ApplicationProxies installed, uninstalled;
  for (const auto& [identifier, application] : *now) {
    if (heard.contains(identifier)) continue;
    const auto known = _installed->find(identifier);
    if (known == _installed->end() || !isSameInstallation(*known->second, *application)) {
      installed.push_back(application);
      (*_installed)[identifier] = application;
    }
  }
  for (auto known = _installed->begin(); known != _installed->end();) {
    if (heard.contains(known->first) || now->contains(known->first)) {
      ++known;
    } else {
      uninstalled.push_back(known->second);
      known = _installed->erase(known);
    }
  }
  if (installed.empty() && uninstalled.empty()) return;
  QD_LOG_NOTICE(kInstallationLog, "Quodra observer: while qdd was away, installed %@ and uninstalled %@", installed,
                uninstalled);
  if (!uninstalled.empty()) messageObservers(Callback::DidUninstall, &Local::applicationsDidUninstall, uninstalled);
  if (!installed.empty()) applicationsDidInstall(installed);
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
