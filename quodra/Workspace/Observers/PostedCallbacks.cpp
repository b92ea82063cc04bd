#include <quodra/Base/Logs.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/Observers/PostedCallbacks.h>
#include <quodra/Workspace/Observers/RemoteObserver.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/Restrictions/ApplicationStateAnnouncer.h>

namespace quodra {
namespace {

using RemoteObserver = QDApplicationWorkspaceRemoteObserver;

// Any unsandboxed process can post these, so each handler passes over what is not of the kind that it expects.

void handleInstallControl(RemoteObserver& observer, ObserverCallback callback, const Dictionary& userInfo) {
  ApplicationProxies placeholders;
  for (const std::string& identifier : userInfo[kApplicationProxiesListKey].strings())
    placeholders.push_back(QDApplicationProxy::applicationProxyForIdentifier(identifier, /*placeholder=*/true));
  if (!placeholders.empty()) observer.receive(callback, std::move(placeholders));
}

void handleNetworkUsage(RemoteObserver& observer, ObserverCallback, const Dictionary& userInfo) {
  const Value& usingNetwork = userInfo[kUsingNetworkKey];
  if (usingNetwork.isNumber() || !usingNetwork.exists()) observer.networkUsageChanged(usingNetwork.isTrue());
}

// Its record may be gone, so the proxy is made of what the notification says.
std::shared_ptr<QDKavletProxy> departingPlugin(const UUID& uuid, const Value& entry) {
  const std::string* path = entry[pluginPayloadKeys::kPath].string();
  QDKavletProxy::Summary summary{.bundleIdentifier = entry[pluginPayloadKeys::kBundleIdentifier].copyString(),
                                 .pluginIdentifier = entry[pluginPayloadKeys::kIdentifier].copyString(),
                                 .effectiveIdentifier = entry[pluginPayloadKeys::kEffectiveIdentifier].copyString(),
                                 .version = entry[pluginPayloadKeys::kVersion].copyString()};
  if (!path || !summary.bundleIdentifier || !summary.pluginIdentifier || !summary.version) return nullptr;
  summary.bundleURL = URL::file(*path, /*isDirectory=*/true);
  return QDKavletProxy::kavletProxyForUUID(uuid, std::move(summary));
}

void handlePlugins(RemoteObserver& observer, ObserverCallback callback, const Dictionary& userInfo) {
  KavletProxies plugins;
  for (const auto& [key, entry] : userInfo) {
    const std::optional<UUID> uuid = UUID::parse(key);
    if (!uuid) continue;
    auto plugin = callback == ObserverCallback::PluginsDidInstall ? QDKavletProxy::kavletProxyForUUID(*uuid)
                                                                  : departingPlugin(*uuid, entry);
    if (plugin) plugins.push_back(std::move(plugin));
  }
  if (!plugins.empty()) observer.receiveForPlugins(callback, plugins);
}

void QDApplicationStateChangedCallback(RemoteObserver& observer, ObserverCallback callback,
                                       const Dictionary& userInfo) {
  QD_LOG_DEBUG(kInstallationLog, "Received %@ with %@", kApplicationStateChangedNotification, userInfo);
  if (userInfo.empty()) return;
  ApplicationProxies applications;
  for (const auto& entry : userInfo)
    applications.push_back(QDApplicationProxy::applicationProxyForIdentifier(entry.first));
  QD_LOG_NOTICE(kInstallationLog, "Preparing to call applicationStateDidChange: with %@", applications);
  observer.receive(callback, std::move(applications));
}

struct Posting {
  ObserverCallback callback;
  std::string_view name;
  void (*handle)(RemoteObserver&, ObserverCallback, const Dictionary& userInfo);
};

constexpr Posting kPostings[] = {
    {ObserverCallback::InstallsDidCancel, kInstallsCancelledNotification, handleInstallControl},
    {ObserverCallback::InstallsDidPause, kInstallsPausedNotification, handleInstallControl},
    {ObserverCallback::InstallsDidPrioritize, kInstallsPrioritizedNotification, handleInstallControl},
    {ObserverCallback::InstallsDidResume, kInstallsResumedNotification, handleInstallControl},
    {ObserverCallback::NetworkUsageChanged, kNetworkUsageChangedNotification, handleNetworkUsage},
    {ObserverCallback::PluginsDidInstall, kPluginsRegisteredNotification, handlePlugins},
    {ObserverCallback::PluginsDidUninstall, kPluginsUnregisteredNotification, handlePlugins},
    {ObserverCallback::PluginsWillUninstall, kPluginsWillBeRemovedNotification, handlePlugins},
    {ObserverCallback::StateDidChange, kApplicationStateChangedNotification, QDApplicationStateChangedCallback},
};

void QDApplicationWorkspaceNotificationCallback(const Posting& posting, const DistributedNotification& notification) {
  _QDContextInvalidate().ignore();
  posting.handle(ObserverConnection::shared().remoteObserver(), posting.callback,
                 notification.userInfo ? *notification.userInfo : Dictionary::none());
}

}  // namespace

void PostedCallbacks::listenFor(ObserverCallbacks callbacks) {
  for (const Posting& posting : kPostings) {
    if (!callbacks.has(posting.callback)) continue;
    _observers.try_emplace(posting.callback, posting.name, QDApplicationWorkspace::callbackQueue(),
                           std::bind_front(QDApplicationWorkspaceNotificationCallback, posting));
  }
}

}  // namespace quodra
