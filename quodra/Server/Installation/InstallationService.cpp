#include <algorithm>

#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Server/Installation/ConcurrentQueues.h>
#include <quodra/Server/Installation/InstallationService.h>
#include <quodra/Server/Installation/Installing.h>
#include <quodra/Server/Installation/Uninstalling.h>
#include <quodra/Workspace/Installation/Messages.h>

namespace quodra {
namespace {

using SharedRequest = std::shared_ptr<InstallRequest>;

// ---- Who may ask

constexpr std::pair<std::string_view, std::string_view> kRightsForOptions[] = {
    {"AllowInstallLocalProvisioned", installerRights::kInstallLocalProvisioned},
    {"VerifyForMigrator", installerRights::kInstallForDataMigrator},
    {"SkipBlacklist", installerRights::kInstallForDataMigrator},
};

bool hasRight(const InstallRequest& request, std::string_view right) {
  if (_QDCheckSWAllowedSPIForParlonConnection(request.client.peer(), right)) return true;
  QD_LOG_ERROR(kInstallationLog, "Missing Entitlement %@ for pid %d", right, request.client.processID());
  return false;
}

Result<> admitInstall(const InstallRequest& request, const URL& package) {
  const auto allowsOption = [&](const auto& rule) {
    return !request.options[rule.first].isTrue() || hasRight(request, rule.second);
  };
  _QDLogStepStart(LogStep::Install, request.identifier, "Ininstall %@ with options %@", package, request.options);
  if (!hasRight(request, installerRights::kInstall) || !std::ranges::all_of(kRightsForOptions, allowsOption)) {
    _QDLogStepFinished(LogStep::Install, false, request.identifier, "Unentitled attempt to install %@ with options %@",
                       package, request.options);
    return fail(Status::NotPermitted);
  }
  if (!package.fileSystemPath()) return fail(Status::BadParameter);
  return {};
}

Result<> admitUninstall(const InstallRequest& request) {
  const std::string& identifier = request.identifier;
  _QDLogStepStart(LogStep::Uninstall, identifier, "Uninstall %@ with options %@", identifier, request.options);
  if (!hasRight(request, installerRights::kUninstall)) {
    _QDLogStepFinished(LogStep::Uninstall, false, identifier, "Unentitled attempt to uninstall %@ with options %@",
                       identifier, request.options);
    return fail(Status::NotPermitted);
  }
  if (identifier.empty()) return fail(Status::BadParameter);
  return {};
}

// ---- On the install queues

// Under the dirty sentinel, so that a daemon that dies between the installer's change and the save catches up when it
// starts again. Without the sentinel on the disk the installer is not asked at all, so that it and the registry still
// agree.
Result<BundleIdentifiers> asUnsavedChange(const InstallRequest& request,
                                          FunctionRef<Result<BundleIdentifiers>()> work) {
  Result<BundleIdentifiers> outcome = [&]() -> Result<BundleIdentifiers> {
    const DirtySentinel sentinel = QD_TRY(DirtySentinel::make());
    return work();
  }();
  // No save follows a failure, unless something else changed. Changes ask for their save inside their barrier.
  if (!outcome && !request.hasAskedForSynchronization) {
    asDatabaseWriter([] {
      if (!isSavePending()) _QDDatabaseSentinelFlush();
    });
  }
  return outcome;
}

Block uninstallOperation(SharedRequest request) {
  return [request] { request->answer(asUnsavedChange(*request, [&] { return performUninstall(*request); })); };
}

// The package turned out to have another identifier, so the placeholder that announced it has nothing to wait for.
void removeStalePlaceholder(const InstallRequest& install) {
  const auto request = std::make_shared<InstallRequest>(install.client, install.identifier,
                                                        Dictionary{{QDUninstallPlaceholdersOnlyKey, true}},
                                                        QDOperationType::UninstallPlaceholder, std::nullopt);
  if (admitUninstall(*request))
    _QDConcurrentQueuesList::shared().runAsFollowUp(request->identifier, uninstallOperation(request));
}

Block installOperation(SharedRequest request, URL package) {
  return [request, package] {
    const auto installed = asUnsavedChange(*request, [&] { return performInstall(*request, package); });
    const bool isUnderOtherIdentifier = installed && !installed->empty() && !request->identifier.empty() &&
                                        std::ranges::count(*installed, request->identifier) == 0;
    if (isUnderOtherIdentifier) removeStalePlaceholder(*request);
    request->answer(installed);
  };
}

// ---- The messages

void installApplication(_QDDClient& client, std::string identifier, const URL& package, Dictionary options,
                        QDOperationType type, Reply<BundleIdentifiers> reply) {
  const auto request = std::make_shared<InstallRequest>(client, std::move(identifier), std::move(options), type, reply);
  if (const Result<> admitted = admitInstall(*request, package); !admitted)
    return request->answer(fail(admitted.error()));
  _QDRunConcurrentOperation(request->identifier, installOperation(request, package));
}

void uninstallApplication(_QDDClient& client, std::string identifier, Dictionary options, QDOperationType type,
                          Reply<BundleIdentifiers> reply) {
  const auto request = std::make_shared<InstallRequest>(client, std::move(identifier), std::move(options), type, reply);
  if (const Result<> admitted = admitUninstall(*request); !admitted) return request->answer(fail(admitted.error()));
  _QDRunConcurrentOperation(request->identifier, uninstallOperation(request));
}

ClientInterface installationInterface() {
  ClientInterface interface;
  addInstallationMessages(interface);
  return interface;
}

}  // namespace

void addInstallationMessages(ClientInterface& interface) {
  interface.on(messages::installApplication, installApplication);
  interface.on(messages::uninstallApplication, uninstallApplication);
}

void acceptInstallationClient(const std::shared_ptr<Connection>& connection) {
  static const auto& interface = *new ClientInterface(installationInterface());
  static const auto& serialQueue = *new Queue(Queue::serial("QD installation serial queue"));
  serveClient(connection, interface, serialQueue);
}

}  // namespace quodra
