#include <algorithm>

#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/Records/DroppedClaims.h>
#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Info/Registration.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/Installer.h>
#include <quodra/Server/Installation/Installing.h>
#include <quodra/Server/Installation/SystemApplications.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Server/Registration/InstallResult.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Installation/Messages.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

using Notification = ObserverNotification;
using Type = QDOperationType;

_QDInstallProgressService& progressService() { return _QDInstallProgressService::sharedInstance(); }

// The type comes from the client, and may be any number.
Notification getNotificationTypeForOperation(Type type) {
  switch (type) {
    case Type::InstallPlaceholder:
    case Type::DowngradeApplication: return Notification::InstallsDidStart;
    case Type::UpdateIcons: return Notification::DidUpdateIcon;
    case Type::InstallApplication:
    case Type::UpgradeApplication: return Notification::DidInstall;
    case Type::UninstallPlaceholder: return Notification::DidUninstallPlaceholder;
    case Type::UninstallApplication: return Notification::DidUninstall;
    default: return Notification::None;
  }
}

void announceStart(const InstallRequest& request) {
  if (request.identifier.empty()) return;
  if (request.type == Type::DowngradeApplication)
    progressService().sendNotificationForApps(Notification::WillUninstall, {request.identifier}, true);
  if (request.type == Type::UpgradeApplication)
    progressService().sendNotificationForApps(Notification::WillInstall, {request.identifier}, true);
}

Result<Dictionary> installPackage(InstallRequest& request, const URL& package) {
  bool wasInterrupted = false;
  const auto forward = [&](const Dictionary& report) {
    if (report[kInstallerErrorKey] == kInstallerInterrupted) wasInterrupted = true;
    request.sendCallbackWithDictionary(report);
  };
  Result<Dictionary> result =
      Installer::shared().install(package.path(), request.options, request.client.peer()->peer(), forward);
  if (wasInterrupted) {
    QD_LOG_ERROR(kInstallationLog, "connection to stowlined was interrupted when installing %@, triggering sync",
                 request.identifier);
    request.hasAskedForSynchronization = true;
    _QDSyncWithStowline();
  }
  return result;
}

// ---- Registering

Result<> registerItem(const Dictionary& item) {
  const std::string* path = item[itemKeys::kPath].string();
  if (!path || !item[kRBBundleIdentifierKey].string()) return fail(Status::BadParameter);
  const Result<FSNode> node = FSNodeCreateWithURL(URL::file(*path, true));
  if (!node) {
    QD_LOG_ERROR(kInstallationLog, "FSNodeCreateWithURL failed for bundle %@", *path);
    return node.status();
  }
  QDContext context = QD_TRY(_QDContextInit());
  QD_TRY(_QDFindOrRegisterBundleNode(context, *node, std::nullopt,
                                     RegistrationOption::UpdateContext | RegistrationOption::Force, &item));
  _QDArmSaveTimer(kSaveAfterRegistration);
  return {};
}

// Adds to `dropped` the claims that registration left out.
Result<> dispatchRegistration(const Dictionary& item, std::vector<DroppedClaim>& dropped) {
  const std::string_view identifier = textOf(item[kRBBundleIdentifierKey]);
  return asDatabaseWriter([&] {
    _QDLogStepStart(LogStep::Register, identifier, "Registering %@ at %@", identifier, item[itemKeys::kPath]);
    DroppedClaims collected;
    Result<> registered = registerItem(item);
    std::ranges::move(collected.take(), std::back_inserter(dropped));
    _QDLogStepFinished(LogStep::Register, registered.has_value(), identifier, "Registering %@", identifier);
    return registered;
  });
}

BundleArrival arrivalOf(const Dictionary& item, const Dictionary& options) {
  if (options[QDPackageTypeKey] != QDPackageTypePlaceholder && !item[itemKeys::kIsPlaceholder].isTrue())
    return BundleArrival::Application;
  return options[QDDowngradeToPlaceholderKey].isTrue() ? BundleArrival::Downgrade : BundleArrival::Placeholder;
}

// What the registrations of one installation have come to so far.
struct Registrations {
  void add(const Dictionary& item, const Dictionary& options) {
    const std::string identifier(textOf(item[kRBBundleIdentifierKey]));
    const Value& type = item[itemKeys::kApplicationType];
    if (!identifier.empty())
      identifiers.insert(type == itemTypes::kVPNPlugin ? identifiers.end() : identifiers.begin(), identifier);

    const BundleArrival arrival = arrivalOf(item, options);
    const Result<> registered = dispatchRegistration(itemForRegistration(item, options, arrival), dropped);
    if (!registered) {
      notification = Notification::DidFailToInstall;
      if (!firstError) {
        firstError = makeError(WorkspaceError::RegistrationFailed)
                         .withUserInfo({{"Error", "RegistrationFailed"}, {kRBBundleIdentifierKey, identifier}})
                         .withUnderlying(registered.error());
      }
    } else if (arrival != BundleArrival::Application && notification != Notification::DidUpdateIcon) {
      notification = Notification::InstallsDidStart;
    }
    if (type == itemTypes::kSystem) _postProcessingForApp(identifier, notification);
  }

  Notification notification = Notification::None;
  BundleIdentifiers identifiers{};
  std::optional<Error> firstError{};
  std::vector<DroppedClaim> dropped{};
};

Registrations registerBundles(const InstallRequest& request, const Dictionary& installerResult) {
  _QDLogStepStart(LogStep::Register, request.identifier, "Registering bundles - start");
  const Value items = _QDCreateCollapsedInstallationDictionary(installerResult)[kInstalledAppInfoArrayKey];
  if (items.elements().empty()) {
    _QDLogStepFinished(LogStep::Register, false, request.identifier,
                       "Registering bundles - end: Stowline returned nothing to register");
    return {};
  }

  Registrations done{getNotificationTypeForOperation(request.type)};
  for (const Value& item : items.elements()) done.add(item.entries(), request.options);
  if (done.firstError) {
    done.notification = Notification::DidFailToInstall;
    _QDLogStepFinished(LogStep::Register, false, request.identifier, "Registering bundles - end with error %@",
                       done.firstError);
  } else {
    _QDLogStepFinished(LogStep::Register, true, request.identifier, "Registering bundles - end");
  }
  return done;
}

// A failure is announced only for a request that named its application.
void announceEnd(const InstallRequest& request, const Registrations& done) {
  const bool isAsRequested = std::ranges::count(done.identifiers, request.identifier) != 0;
  const bool keepsIdentifier = done.firstError || done.identifiers.empty() || isAsRequested;
  const std::string& identifier = keepsIdentifier ? request.identifier : done.identifiers.front();
  if (identifier.empty()) return;
  if (!done.firstError && (request.type == Type::InstallApplication || request.type == Type::UpgradeApplication))
    progressService().installationEndedForApplication(identifier, QDInstallState::Finished);
  progressService().sendNotificationForApps(done.notification, done.identifiers, false);
}

}  // namespace

Result<BundleIdentifiers> performInstall(InstallRequest& request, const URL& package) {
  _QDLogStepStart(LogStep::Install, request.identifier, "Ininstall %@ with options %@", package, request.options);
  announceStart(request);
  const Result<Dictionary> result = installPackage(request, package);
  if (!result) _QDLogStepFinished(LogStep::Install, false, request.identifier, "Stowline returned nil for %@", package);

  Registrations done = result ? registerBundles(request, *result)
                              : Registrations{Notification::DidFailToInstall, {request.identifier}, result.error()};
  announceEnd(request, done);
  if (!done.dropped.empty()) {
    Array claims;
    for (const DroppedClaim& claim : done.dropped) claims.push_back(claim.dictionary());
    request.sendCallbackWithDictionary({{messages::kDroppedClaimsKey, std::move(claims)}});
  }
  if (done.firstError) return fail(*done.firstError);
  return std::move(done.identifiers);
}

}  // namespace quodra
