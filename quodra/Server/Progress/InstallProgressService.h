// The daemon's picture of the installations in progress, and its voice: whatever observers hear, they hear from here.
// Any thread may use it, inside a block of the database's access queue or not.
#pragma once

#include <quodra/Platform/Installer/InstallOptions.h>
#include <quodra/Server/Progress/Installations.h>
#include <quodra/Server/Progress/QDProgressNotificationTimer.h>
#include <quodra/Workspace/ObserverNotification.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>
#include <quodra/Workspace/Progress/InstallProgress.h>

namespace quodra {

class _QDInstallProgressService {
 public:
  // The first call has the placeholders that an earlier run left taken up again, once seeding is done. Until then what
  // is sent to observers waits.
  static _QDInstallProgressService& sharedInstance();

  // A new observer is told first what is being installed.
  void addObserver(const QDInstallProgressObserver& observer);
  void removeObserver(const QDInstallProgressObserver& observer);
  // Runs the block once all that was to be told to observers before has been sent.
  void afterObserversAreTold(Block block);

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
  // `name` is that of one of the four install-control notifications.
  void sendAppControlsNotificationForApp(const QDApplicationProxy& application, std::string_view name);

  // ---- Installations

  // From now on, the progress that is published under the key counts as that phase of the application's.
  void createInstallProgressForApplication(const std::shared_ptr<QDApplicationProxy>& application, QDInstallPhase phase,
                                           const std::string& publishingKey);
  // Withdraws the application's progress.
  void installationEndedForApplication(std::string_view identifier, QDInstallState state);
  // The progress stays, so that the installation can be tried again or cancelled.
  void installationFailedForApplication(std::string_view identifier);
  // Has the application uninstalled and unregistered in the background, without telling observers.
  static void handleCancelInstallationForApp(std::string identifier);

 private:
  struct Subjects;

  _QDInstallProgressService();

  void updateInstallations(ObserverNotification notification, const ApplicationProxies& applications);
  void sendNetworkUsageChangedNotification(bool usingNetwork);

  // On the observers queue.
  void restoreInactiveInstalls();
  void fanOut(ObserverNotification notification, const Subjects& subjects);

  const Queue _installControlsQueue = Queue::serial("com.zorvel.qdd.appcontrols");
  const Queue _observersQueue = Queue::serial("com.zorvel.qdd.observers");
  Installations _installations;

  // These belong to the observers queue.
  std::set<QDInstallProgressObserver> _observers;
  QDProgressNotificationTimer _timer{_observersQueue};
};

}  // namespace quodra
