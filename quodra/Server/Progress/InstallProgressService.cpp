#include <algorithm>

#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Server/Registration/ItemRegistration.h>
#include <quodra/Workspace/Observers/Messages.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>

namespace quodra {
namespace {

using Notification = ObserverNotification;

constexpr std::string_view kApplicationUnregisteredNotification = "com.zorvel.Quodra.applicationUnregistered";
constexpr std::string_view kApplicationIconChangedNotification = "com.zorvel.Quodra.applicationIconChanged";

// What a distributed notification says of its applications.
enum class Payload : uint8_t { Applications, Placeholders, FirstIdentifier };

// The callback that observers get, and the notifications, if any, that are posted for everybody else.
struct Announcement {
  Notification notification;
  messages::AboutApplications callback;
  std::string_view pluginNotification = {};
  std::string_view distributedNotification = {};
  Payload payload = Payload::Applications;
};

constexpr Announcement kAnnouncements[] = {
    {Notification::InstallsDidStart,
     messages::applicationInstallsDidStart,
     {},
     kApplicationRegisteredNotification,
     Payload::Placeholders},
    {Notification::DidUpdateIcon,
     messages::applicationInstallsDidUpdateIcon,
     {},
     kApplicationRegisteredNotification,
     Payload::Placeholders},
    {Notification::WillInstall, messages::applicationsWillInstall, kPluginsWillBeRemovedNotification},
    {Notification::WillUninstall, messages::applicationsWillUninstall, kPluginsWillBeRemovedNotification},
    {Notification::WillUpdate, messages::applicationsWillInstall, kPluginsWillBeRemovedNotification},
    {Notification::DidInstall, messages::applicationsDidInstall, kPluginsRegisteredNotification,
     kApplicationRegisteredNotification},
    {Notification::DidUninstall, messages::applicationsDidUninstall, kPluginsUnregisteredNotification,
     kApplicationUnregisteredNotification},
    {Notification::DidUninstallPlaceholder,
     messages::applicationsDidUninstall,
     {},
     kApplicationUnregisteredNotification,
     Payload::Placeholders},
    {Notification::DidRemovePlaceholder,
     messages::applicationsDidInstall,
     {},
     kApplicationUnregisteredNotification,
     Payload::Placeholders},
    {Notification::DidFailToInstall, messages::applicationsDidFailToInstall},
    {Notification::DidFailToUninstall, messages::applicationsDidFailToUninstall},
    {Notification::IconDidChange,
     messages::applicationIconDidChange,
     {},
     kApplicationIconChangedNotification,
     Payload::FirstIdentifier},
};

const Announcement* announcementFor(Notification notification) {
  for (const Announcement& announcement : kAnnouncements) {
    if (announcement.notification == notification) return &announcement;
  }
  return nullptr;
}

Dictionary applicationPayload(Payload payload, const std::vector<std::string>& identifiers) {
  if (payload == Payload::FirstIdentifier) return {{kRBBundleIdentifierKey, identifiers.front()}};
  return {{"bundleIDs", Value::arrayOf(identifiers)}, {"isPlaceholder", payload == Payload::Placeholders}};
}

Dictionary pluginPayload(const KavletProxies& plugins) {
  Dictionary payload;
  for (const auto& plugin : plugins) {
    Dictionary entry{{pluginPayloadKeys::kBundleIdentifier, plugin->bundleIdentifier()},
                     {pluginPayloadKeys::kIdentifier, plugin->pluginIdentifier()},
                     {pluginPayloadKeys::kVersion, plugin->bundleVersion()}};
    if (plugin->bundleURL()) entry.set(pluginPayloadKeys::kPath, plugin->bundleURL()->path());
    if (plugin->pluginUUID() && !entry.empty()) payload.set(plugin->pluginUUID()->string(), std::move(entry));
  }
  return payload;
}

// As a reader.
ApplicationProxies _QDFindPlaceholderApplications() {
  const Result<QDContext> context = _QDContextInit();
  if (!context) return {};
  ApplicationProxies placeholders;
  enumerateBundles(context->db(), [&](BundleUnit, const QDBundleData& bundle) {
    if (bundle._clas != QDBundleClass::Application || !isPlaceholder(bundle)) return;
    if (isDowngrade(QDInstallType{bundle.installType})) return;
    if (const std::optional<std::string> identifier = copyString(context->db(), bundle.exactIdentifier))
      placeholders.push_back(QDApplicationProxy::applicationProxyForIdentifier(*identifier, /*placeholder=*/true));
  });
  return placeholders;
}

}  // namespace

// Whom a notification is about. Hidden applications are nobody's business, and VPN plug-ins are only named.
struct _QDInstallProgressService::Subjects {
  Subjects(const ApplicationProxies& proxies, bool withPlugins) {
    for (const auto& proxy : proxies) {
      if (!proxy->applicationIdentifier() || proxy->bundleType() == QDHiddenAppType) continue;
      identifiers.push_back(*proxy->applicationIdentifier());
      if (proxy->bundleType() == QDVPNPluginType) continue;
      applications.push_back(proxy);
      if (!withPlugins) continue;
      const KavletProxies own = asDatabaseReader([&] { return proxy->kavletPlugins(); });
      plugins.insert(plugins.end(), own.begin(), own.end());
    }
  }

  std::vector<std::string> identifiers;
  ApplicationProxies applications;
  KavletProxies plugins;
};

_QDInstallProgressService& _QDInstallProgressService::sharedInstance() {
  static auto& service = *new _QDInstallProgressService;
  return service;
}

_QDInstallProgressService::_QDInstallProgressService()
    : _installations({
          .progressDidChange =
              [this](const auto& application) {
                sendNotificationForAppProxies(Notification::ProgressChanged, {application}, /*withPlugins=*/false);
              },
          .networkUsageDidChange = [this](bool usingNetwork) { sendNetworkUsageChangedNotification(usingNetwork); },
      }) {
  sendNetworkUsageChangedNotification(false);
  _observersQueue.async([this] { restoreInactiveInstalls(); });
}

void _QDInstallProgressService::restoreInactiveInstalls() {
  if (const Group* seeding = _QDDatabaseGetSeedingGroup()) seeding->wait();
  for (const auto& placeholder : asDatabaseReader(_QDFindPlaceholderApplications)) {
    QD_LOG_NOTICE(kProgressLog, "Restoring progress for %@ with failure state %@", placeholder,
                  placeholder->installFailureReason());
    createInstallProgressForApplication(
        placeholder, QDInstallPhase::Loading,
        publishingKeyForApp(*placeholder->applicationIdentifier(), QDInstallPhase::Loading));
  }
}

// ---- Observers

// Not before seeding or the repair is done: what they announce reaches only the observers that were there before, and a
// process that registers again after a restart learns it from the store instead.
void _QDInstallProgressService::addObserver(const QDInstallProgressObserver& observer) {
  if (const Group* seeding = _QDDatabaseGetSeedingGroup()) seeding->wait();
  _observersQueue.async([this, observer] {
    _observers.insert(observer);
    if (!observer.send(messages::applicationInstallsArePrioritized, _installations.orderedInstalls(),
                       _installations.inactiveInstalls()))
      QD_LOG_NOTICE(kProgressLog, "Failed to send catchup callback after adding observer");
  });
}

void _QDInstallProgressService::removeObserver(const QDInstallProgressObserver& observer) {
  _observersQueue.async([this, observer] { _observers.erase(observer); });
}

void _QDInstallProgressService::afterObserversAreTold(Block block) { _observersQueue.async(std::move(block)); }

// ---- Telling observers

ApplicationProxies _QDInstallProgressService::_prepareApplicationProxiesForNotification(
    Notification notification, const std::vector<std::string>& identifiers, bool withPlugins,
    const std::optional<Dictionary>& options) {
  const bool isAboutPlaceholders = notification == Notification::InstallsDidStart ||
                                   notification == Notification::DidUpdateIcon ||
                                   notification == Notification::ProgressChanged;
  return asDatabaseReader([&] {
    ApplicationProxies proxies;
    for (const std::string& identifier : identifiers) {
      auto proxy = isAboutPlaceholders ? QDApplicationProxy::applicationProxyForIdentifier(identifier, true)
                                       : QDApplicationProxy::applicationProxyForIdentifier(identifier);
      if (options && (*options)[QDUserInitiatedUninstall].isTrue()) proxy->setUserInitiatedUninstall(true);
      if (withPlugins) proxy->kavletPlugins();
      proxies.push_back(std::move(proxy));
    }
    return proxies;
  });
}

void _QDInstallProgressService::sendNotificationForApps(Notification notification,
                                                        const std::vector<std::string>& identifiers, bool withPlugins,
                                                        const std::optional<Dictionary>& options) {
  sendNotificationForAppProxies(
      notification, _prepareApplicationProxiesForNotification(notification, identifiers, withPlugins, options),
      withPlugins);
}

void _QDInstallProgressService::sendNotificationForAppProxies(Notification notification,
                                                              const ApplicationProxies& applications,
                                                              bool withPlugins) {
  const Transaction transaction;
  Subjects subjects(applications, withPlugins);
  if (subjects.applications.empty()) return;
  updateInstallations(notification, subjects.applications);
  _observersQueue.async(
      [this, notification, subjects = std::move(subjects), transaction] { fanOut(notification, subjects); });
}

// At once: on the observers queue this could fall behind the installation's next step, or its end.
void _QDInstallProgressService::updateInstallations(Notification notification, const ApplicationProxies& applications) {
  switch (notification) {
    case Notification::InstallsDidStart:
      for (const auto& application : applications) _installations.placeholderDidInstall(application);
      break;
    case Notification::DidUpdateIcon: _installations._placeholderIconUpdatedForApp(applications.front()); break;
    case Notification::DidUninstall:
    case Notification::DidUninstallPlaceholder:
    case Notification::DidRemovePlaceholder:
      for (const auto& application : applications) {
        _installations.end(*application->applicationIdentifier(), QDInstallState::Cancelled);
        _observersQueue.async([this, application] { _timer.removeApplication(*application); });
      }
      break;
    default: break;
  }
}

void _QDInstallProgressService::fanOut(Notification notification, const Subjects& subjects) {
  if (notification == Notification::ProgressChanged) {
    QD_LOG_DEBUG(kProgressLog, "Sending applicationInstallsDidChange: for %@", subjects.applications);
    return _timer.notifyObservers(_observers, subjects.applications);
  }
  const Announcement* announcement = announcementFor(notification);
  if (!announcement) {
    QD_LOG_ERROR(kProgressLog, "Skipping notifications for %@", subjects.applications);
    return;
  }

  QD_LOG_NOTICE(kProgressLog, "Sending %@ for %@", announcement->callback.name, subjects.applications);
  for (const QDInstallProgressObserver& observer : _observers)
    observer.send(announcement->callback, subjects.applications);

  if (const std::string_view name = announcement->distributedNotification; !name.empty()) {
    const Dictionary payload = applicationPayload(announcement->payload, subjects.identifiers);
    postDistributedNotification(name, payload);
    QD_LOG_NOTICE(kProgressLog, "Sent distributed notification %@ with payload %@", name, payload);
  }
  if (const std::string_view name = announcement->pluginNotification; !name.empty() && !subjects.plugins.empty()) {
    const Dictionary payload = pluginPayload(subjects.plugins);
    postDistributedNotification(name, payload);
    QD_LOG_NOTICE(kProgressLog, "Sent plugin notification %@ with payload %@", name, payload);
  }
}

void _QDInstallProgressService::sendNotificationForPlugins(std::string_view name, KavletProxies plugins) {
  if (plugins.empty()) return;
  _installControlsQueue.async([name = std::string(name), plugins = std::move(plugins), transaction = Transaction()] {
    const Dictionary payload = pluginPayload(plugins);
    QD_LOG_NOTICE(kInstallationLog, "posting %@ with %@", name, payload);
    postDistributedNotification(name, payload);
  });
}

void _QDInstallProgressService::sendAppControlsNotificationForApp(const QDApplicationProxy& application,
                                                                  std::string_view name) {
  if (!application.applicationIdentifier()) return;
  _installControlsQueue.async([name = std::string(name), identifier = *application.applicationIdentifier()] {
    postDistributedNotification(name, Dictionary{{kApplicationProxiesListKey, Array{identifier}}});
  });
}

void _QDInstallProgressService::sendNetworkUsageChangedNotification(bool usingNetwork) {
  _installControlsQueue.async([usingNetwork] {
    postDistributedNotification(kNetworkUsageChangedNotification, Dictionary{{kUsingNetworkKey, usingNetwork}});
  });
}

// ---- Installations

void _QDInstallProgressService::createInstallProgressForApplication(
    const std::shared_ptr<QDApplicationProxy>& application, QDInstallPhase phase, const std::string& publishingKey) {
  QD_LOG_DEBUG(kProgressLog, "createInstallProgressForApplication:%@ withPhase:%@ andPublishingString:%@", application,
               HYStringFromQDInstallPhase(phase), publishingKey);
  if (!application || !application->applicationIdentifier()) {
    QD_LOG_NOTICE(kProgressLog, "Cannot create install progress for app, invalid app proxy %@", application);
  } else if (publishingKey.empty()) {
    QD_LOG_NOTICE(kProgressLog, "Cannot create install progress for app %@, missing publishing key %@", application,
                  publishingKey);
  } else {
    _installations.beginPhase(application, phase, publishingKey);
  }
}

void _QDInstallProgressService::installationEndedForApplication(std::string_view identifier, QDInstallState state) {
  _installations.end(identifier, state);
}

void _QDInstallProgressService::installationFailedForApplication(std::string_view identifier) {
  _installations.fail(identifier);
}

}  // namespace quodra
