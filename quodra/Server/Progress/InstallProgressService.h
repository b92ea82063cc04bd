// The daemon's picture of the installations in progress, and its voice: whatever observers hear, they hear from here.
// Any thread may use it, inside a block of the database's access queue or not.
#pragma once

#include <quodra/Workspace/ObserverNotification.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>
#include <quodra/Workspace/Progress/InstallProgress.h>

namespace quodra {

// Among the options of an uninstallation: true when it is the user who removes the application.
inline constexpr std::string_view QDUserInitiatedUninstall = "QDUserInitiatedUninstall";

class _QDInstallProgressService {
 public:
  static _QDInstallProgressService& sharedInstance();
  static Result<> beginListening();

  // ---- Telling observers. These return before anybody has heard, and keep their order.

  // With `withPlugins`, what happens to the applications is also posted for their plug-ins.
  void sendNotificationForAppProxies(ObserverNotification notification, const ApplicationProxies& applications,
                                     bool withPlugins);
  void sendNotificationForApps(ObserverNotification notification, const std::vector<std::string>& identifiers,
                               bool withPlugins, const std::optional<Dictionary>& options = std::nullopt);
  // Makes the proxies now, for a notification that is sent after their records have gone.
  static ApplicationProxies _prepareApplicationProxiesForNotification(
      ObserverNotification notification, const std::vector<std::string>& identifiers, bool withPlugins,
      const std::optional<Dictionary>& options = std::nullopt);

  // `name` is that of one of the three plug-in notifications.
  void sendNotificationForPlugins(std::string_view name, KavletProxies plugins);

  // ---- Installations

  // Withdraws the application's progress.
  void installationEndedForApplication(std::string_view identifier, QDInstallState state);
  // The progress stays, so that the installation can be tried again or cancelled.
  void installationFailedForApplication(std::string_view identifier);

 private:
  _QDInstallProgressService();
};

}  // namespace quodra
