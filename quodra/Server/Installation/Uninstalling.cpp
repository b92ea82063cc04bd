#include <quodra/Base/Logs.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/Installer.h>
#include <quodra/Server/Installation/SystemApplications.h>
#include <quodra/Server/Installation/Uninstalling.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Registration/ApplicationRemoval.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

using Notification = ObserverNotification;

Result<Array> uninstallBundle(const InstallRequest& request) {
  const auto forward = [&](const Dictionary& report) {
    if (report[kInstallerErrorKey] == kInstallerInterrupted)
      QD_LOG_ERROR(kInstallationLog, "StowlineUninstallForQuodra was interrupted");
    request.sendCallbackWithDictionary(report);
  };
  const Result<Dictionary> result = Installer::shared().uninstall(request.identifier, request.options, forward);
  if (!result) {
    _QDLogStepFinished(LogStep::Uninstall, false, request.identifier, "StowlineUninstallForQuodra returned nil");
    return fail(result.error());
  }
  const Array& removed = (*result)[kRemovedAppInfoArrayKey].elements();
  if (!removed.empty()) return removed;
  _QDLogStepFinished(LogStep::Uninstall, false, request.identifier, "Stowline did not uninstall any apps, ignoring");
  return fail(makeError(WorkspaceError::NothingToUninstall)
                  .withUserInfo({{kRBBundleIdentifierKey, request.identifier}, {"optionsDict", request.options}}));
}

ApplicationRemoval unregisterBundle(const std::string& identifier, PlaceholdersOnly placeholdersOnly) {
  QD_LOG_NOTICE(kInstallationLog, "Quodra: unregistering app %@%@", identifier,
                placeholdersOnly == PlaceholdersOnly::Yes ? " (placeholder only)" : "");
  return asDatabaseWriter([&] {
    ApplicationRemoval removal = _QDUnregisterAppWithBundleID(identifier, placeholdersOnly);
    if (removal.result) _QDArmSaveTimer(kSaveAfterRegistration);
    return removal;
  });
}

// What the unregistrations of one request have come to so far.
struct Unregistrations {
  void add(const std::string& identifier, const InstallRequest& request) {
    identifiers.push_back(identifier);
    const std::shared_ptr<QDApplicationProxy> proxy =
        _QDInstallProgressService::_prepareApplicationProxiesForNotification(notification, {identifier}, false,
                                                                             request.options)
            .front();
    const ApplicationRemoval removal =
        unregisterBundle(identifier, PlaceholdersOnly{request.type == QDOperationType::UninstallPlaceholder});

    if (removal.notification != Notification::None) notification = removal.notification;
    if (proxy->applicationType() == itemTypes::kSystem) _postProcessingForApp(identifier, notification);
    if (identifier == request.identifier) requested = removal.result;
    if (removal.result) proxies.push_back(proxy);
  }

  Notification notification = Notification::None;
  BundleIdentifiers identifiers{};
  ApplicationProxies proxies{};
  Result<> requested = fail(Status::NoRecord);  // How the application that the request names has fared.
};

}  // namespace

Result<BundleIdentifiers> performUninstall(const InstallRequest& request) {
  auto& progressService = _QDInstallProgressService::sharedInstance();
  if (request.type == QDOperationType::UninstallApplication) {
    progressService.sendNotificationForApps(Notification::WillUninstall, {request.identifier}, true);
    _preflightAppDeletion(request.identifier);
  }
  const Result<Array> removed = uninstallBundle(request);
  if (!removed) {
    if (!removed.is(WorkspaceError::NothingToUninstall))
      progressService.sendNotificationForApps(Notification::DidFailToUninstall, {request.identifier}, false);
    return fail(removed.error());
  }

  _QDLogStepStart(LogStep::Unregister, request.identifier, "Unregister bundles - Start");
  Unregistrations done;
  for (const Value& item : *removed) {
    if (const std::string* identifier = item[kRBBundleIdentifierKey].string()) done.add(*identifier, request);
  }
  _QDLogStepFinished(LogStep::Unregister, done.requested.has_value(), request.identifier, "Unregister bundles - Start");

  progressService.sendNotificationForAppProxies(done.requested ? done.notification : Notification::DidFailToUninstall,
                                                done.proxies, false);
  QD_TRY(done.requested);
  return std::move(done.identifiers);
}

}  // namespace quodra
