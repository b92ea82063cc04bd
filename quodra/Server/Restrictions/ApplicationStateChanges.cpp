#include <quodra/Base/Logs.h>
#include <quodra/Base/NewsIdentifiers.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Server/Registration/RecordUpdate.h>
#include <quodra/Server/Restrictions/ApplicationStateChanges.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {
namespace {

void postReader(Block block) {
  _QDDatabaseGetAccessQueue()->async([block = std::move(block), transaction = Transaction()] { block(); });
}

// The news widget is restricted on its own, and is announced only when it is in the same state as its application.
bool sharesStateOfApplication(const QDKavletProxy& plugin, std::string_view application, bool isUnavailable) {
  const std::string identifier = plugin.pluginIdentifier().value_or("");
  if (!_QDIsNewsBundleIdentifier(application) || !_QDIsNewsWidgetBundleIdentifier(identifier)) return true;
  return QDApplicationRestrictionsManager::sharedInstance().isAppExtensionRestricted(identifier) == isUnavailable;
}

void postPlugins(std::string_view notification, std::string_view logPattern, KavletProxies plugins) {
  if (plugins.empty()) return;
  _QDLogStepAsync(LogStep::Notify, true, {}, logPattern, plugins);
  QD_LOG_NOTICE(kInstallationLog, logPattern, plugins);
  _QDInstallProgressService::sharedInstance().sendNotificationForPlugins(notification, std::move(plugins));
}

void postStates(const IdentifierSet& identifiers) {
  Dictionary payload;
  KavletProxies available, unavailable;
  for (const std::string& identifier : identifiers) {
    const auto application = QDApplicationProxy::applicationProxyForIdentifier(identifier);
    const _QDApplicationState& state = application->appState();
    const bool isRestricted = state.isRestricted();
    payload.set(identifier,
                Dictionary{{"isRemoved", false}, {"isRestricted", isRestricted}, {"isBlocked", state.isBlocked()}});

    const bool isUnavailable = isRestricted || state.isBlocked();
    for (const auto& plugin : application->kavletPlugins()) {
      if (sharesStateOfApplication(*plugin, identifier, isUnavailable))
        (isUnavailable ? unavailable : available).push_back(plugin);
    }
  }

  _QDLogStepAsync(LogStep::Notify, true, {}, "Sending appStateChangedNotification with payload %@", payload);
  QD_LOG_NOTICE(kInstallationLog, "Sending appStateChangedNotification for %@", identifiers);
  postDistributedNotification(kApplicationStateChangedNotification, std::move(payload));
  postPlugins(kPluginsRegisteredNotification, "Sending installedNotifications for %@", std::move(available));
  postPlugins(kPluginsUnregisteredNotification, "Sending uninstalledNotifications for %@", std::move(unavailable));
}

class Announcer final : public ApplicationStateAnnouncer {
 public:
  void sendApplicationStateChangedNotificationsFor(const IdentifierSet& identifiers) override {
    _QDDatabaseGetAccessQueue()->asyncBarrier([identifiers] {
      for (const std::string& identifier : identifiers) _QDServer_UpdateDatabaseWithInfo(identifier).ignore();
      _QDArmSaveTimer(SaveRequest::Database);
    });
    postReader([identifiers] { postStates(identifiers); });
  }

  void scanForApplicationStateChangesFromRank(std::optional<int64_t> oldMaximum,
                                              std::optional<int64_t> newMaximum) override {
    postReader([this, oldMaximum, newMaximum] {
      IdentifierSet changed;
      workspace().enumerateApplicationsOfType(QDApplicationType::User, [&](const auto& application) {
        const auto rank = static_cast<int64_t>(application->ratingRank());
        if (isRatingWithin(rank, oldMaximum) != isRatingWithin(rank, newMaximum))
          changed.insert(*application->bundleIdentifier());
      });
      if (!changed.empty()) sendApplicationStateChangedNotificationsFor(changed);
    });
  }

  void scanForApplicationStateChangesWithWhitelist(const IdentifierSet& allowed) override {
    postReader([this, allowed] {
      IdentifierSet changed;
      workspace().enumerateBundlesOfType(QDBundleType::Any, [&](const auto& bundle) {
        const auto* application = dynamic_cast<const QDApplicationProxy*>(bundle.get());
        if (application && application->appState().isAlwaysAvailable()) return;
        if (!allowed.contains(*bundle->bundleIdentifier())) changed.insert(*bundle->bundleIdentifier());
      });
      if (!changed.empty()) sendApplicationStateChangedNotificationsFor(changed);
    });
  }

 private:
  static QDApplicationWorkspace& workspace() { return QDApplicationWorkspace::defaultWorkspace(); }
};

}  // namespace

ApplicationStateAnnouncer& applicationStateAnnouncer() {
  static auto& announcer = *new Announcer;
  return announcer;
}

}  // namespace quodra
