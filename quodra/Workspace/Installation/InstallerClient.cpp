/*
 * Sends one install or uninstall request to a daemon service, and turns what comes back into a
 * status, log lines and an updated identifier. A request carries its operation type from the
 * start, worked out from its options. Performing it opens a connection, exports a callback object
 * over it, makes the call, drains the callbacks and closes the connection again. The callback
 * object sorts incoming dictionaries into warnings, dropped claims and progress, with one serial
 * queue guarding all three. Progress goes straight to the caller's handler, while the other two
 * are kept until the call has ended and then logged. The functions that explain a refusal run
 * after a failure and affect nothing but the log.
 */
#include <unistd.h>

#include <algorithm>

#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Base/Status.h>
#include <quodra/Info/Records/DroppedClaims.h>
#include <quodra/Platform/Daemon/Reachability.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Installer/Installer.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Workspace/Installation/InstallerClient.h>
#include <quodra/Workspace/Installation/Messages.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

constexpr std::string_view kInstallationServiceName = "com.zorvel.qdd.installation";

// Receives the installer's callbacks, and passes them on in the order of their arrival.
class Callbacks {
 public:
  explicit Callbacks(InstallReportHandler progressBlock) : _progressBlock(std::move(progressBlock)) {}

  // A report counts as one kind only, tested in the order warnings, dropped claims, progress. A
  // dictionary that has the warnings key therefore never reaches the progress handler, even if it
  // holds a percentage too.
  void updateCallbackWithData(const Dictionary& report) {
    QD_LOG_DEBUG(kInstallationLog, "received callback dict %@", report);
    if (const Value& warnings = report[kInstallerWarningsKey]; warnings.exists()) {
      _queue.sync([&] {
        for (const Value& warning : warnings.elements()) {
          // An element that is not a string is passed over, so the other warnings in the same
          // report are still kept.
          if (const std::string* text = warning.string()) _warnings.push_back(*text);
        }
      });
      return;
    }
    if (const Value& claims = report[messages::kDroppedClaimsKey]; claims.exists()) {
      _queue.sync([&] {
        for (const Value& claim : claims.elements()) {
          // A claim that cannot be read back from its dictionary is left out, and the loop goes on
          // with the next.
          if (auto dropped = DroppedClaim::fromDictionary(claim)) _dropped.push_back(std::move(*dropped));
        }
      });
      return;
    }
    // The handler runs inside the queue, which keeps reports from overlapping and lets stop() wait
    // for one that is still being handled.
    _queue.sync([&] {
      if (_progressBlock) _progressBlock(report);
    });
  }

  std::vector<std::string> warnings() const {
    // The copy is taken inside the queue, so the caller can walk it while the original is still
    // open to new reports.
    std::vector<std::string> warnings;
    _queue.sync([&] { warnings = _warnings; });
    return warnings;
  }

  std::vector<DroppedClaim> dropped() const {
    std::vector<DroppedClaim> claims;
    _queue.sync([&] { claims = _dropped; });
    return claims;
  }

  void callbackDeliveryComplete() {
    QD_LOG_DEBUG(kInstallationLog, "received callbackDeliveryComplete");
    stop();
  }

  // Once this returns, no handler call is running and none can start, because handler calls and
  // this reset share the queue. Warnings and claims that arrive later are still collected. Calling
  // it twice does no harm, which matters because both the completion message and perform() call
  // it.
  void stop() {
    _queue.sync([&] { _progressBlock = nullptr; });
  }

 private:
  // Guards the three members below; they are touched only through it once the object has been
  // constructed.
  const Queue _queue = Queue::serial("com.zorvel.quodra.installclient");
  InstallReportHandler _progressBlock;
  std::vector<DroppedClaim> _dropped;
  std::vector<std::string> _warnings;
};

const Interface<Callbacks>& installationCallbackInterface() {
  // Allocated once and never deleted, so the reference stays valid even while the process is
  // destroying its static objects.
  static const auto& interface =
      *new Interface<Callbacks>(Interface<Callbacks>()
                                    .on(messages::updateCallbackWithData, &Callbacks::updateCallbackWithData)
                                    .on(messages::callbackDeliveryComplete, &Callbacks::callbackDeliveryComplete));
  return interface;
}

// The modify service takes the same requests from a process whose sandbox keeps it from the installation service.
Result<std::shared_ptr<Connection>> connectToInstaller(std::shared_ptr<Callbacks> callbacks) {
  QD_LOG_DEBUG(kInstallationLog, "Checking whether the sandbox lets this process look up %@", kInstallationServiceName);
  const bool mayLookUp = ProcessIdentity::current()->mayLookUpService(kInstallationServiceName);
  const _QDDService& service = mayLookUp ? _QDInstallationService : _QDDModifyService;
  QD_LOG_DEBUG(kInstallationLog, "The sandbox check for %@ chose %@", kInstallationServiceName, service.name);
  const auto name = _QDDefaults::sharedInstance().serviceNameForConnectionType(service.connectionType);
  // Without a name for the service there is nothing to connect to, so the request fails here
  // before anything is sent.
  if (!name) return fail(WorkspaceError::InstallerFailed);

  std::shared_ptr<Connection> connection = Connection::toService(*name);
  // The exported object and both handlers are in place before the caller gets the connection, and
  // so before the first request can produce a callback. The caller keeps its own share of the
  // callbacks, to read them after the connection is closed.
  connection->setExportedObject(installationCallbackInterface().boundTo(std::move(callbacks)));
  connection->setInterruptionHandler(
      [] { QD_LOG_NOTICE(kInstallationLog, "Connection interrupted to installationCallbackInterface"); });
  connection->setInvalidationHandler(
      [] { QD_LOG_NOTICE(kInstallationLog, "Connection invalidated to installationCallbackInterface"); });
  return connection;
}

// The rights that the installer wants for a request, as it checks them.
std::vector<std::string_view> rightsFor(bool isUninstall, const Dictionary& options) {
  using namespace installerRights;
  // An uninstall needs this one right whatever its options say.
  if (isUninstall) return {kUninstall};
  std::vector<std::string_view> rights{kInstall};
  // Either option asks for the same right, so it is added once even when both are set. With
  // SkipBlacklist and AllowInstallLocalProvisioned both true, the list comes to three rights:
  // install, data migrator and local provisioned.
  if (options["VerifyForMigrator"].isTrue() || options["SkipBlacklist"].isTrue())
    rights.push_back(kInstallForDataMigrator);
  if (options["AllowInstallLocalProvisioned"].isTrue()) rights.push_back(kInstallLocalProvisioned);
  return rights;
}

// The refusal itself carries no name, so the caller's own log says which right it lacks, and how one is given. A
// program of any user but the owner has none whatever its profile says, and is told that instead.
void explainRefusal(bool isUninstall, const std::string& identifier, const Dictionary& options) {
  const std::string_view operation = isUninstall ? "uninstall" : "install";
  const std::string target = identifier.empty() ? std::string("a package") : identifier;
  // If the owner cannot be determined, this test is false and the explanation falls back to the
  // list of rights.
  if (const Result<uid_t> owner = deviceOwner(); owner && *owner != ::geteuid()) {
    QD_LOG_ERROR(kInstallationLog,
                 "The installer refused to %@ %@: this program runs as user %u, and a profile gives its rights only "
                 "to programs of the device's owner, user %u, as whom the daemons run",
                 operation, target, ::geteuid(), *owner);
    return;
  }
  const std::vector<std::string_view> needed = rightsFor(isUninstall, options);
  std::vector<std::string_view> missing;
  std::ranges::copy_if(needed, std::back_inserter(missing),
                       [](std::string_view right) { return !currentProcessHasInstallerRight(right); });
  // When the process holds every needed right and was refused all the same, `missing` is empty and
  // the whole needed list is printed in its place, so the message still names the rights
  // concerned.
  QD_LOG_ERROR(kInstallationLog,
               "The installer refused to %@ %@: this program lacks %@ in its entitlement %@, which its profile "
               "gives",
               operation, target, join(missing.empty() ? needed : missing, ", "), kAllowedInstallerSPIEntitlement);
}

// The listener refuses a sandboxed process as it connects, which looks like a daemon that is not there; the process
// knows its own verdict, and why.
void explainSandboxRefusal() {
  if (!ProcessIdentity::current()->isSandboxed()) return;
  const uid_t user = ::geteuid();
  const Result<uid_t> owner = deviceOwner();
  // For user 502 on a device owned by user 501, the first message names both and adds user 0 as
  // another possibility. The addition is dropped when the owner is user 0 already. User 0, the
  // owner, and a process that cannot learn who the owner is get the second message.
  if (user != 0 && owner && *owner != user) {
    QD_LOG_ERROR(kInstallationLog,
                 "This process is sandboxed as an application, which the installer's services refuse: it runs as user "
                 "%u, and only programs of the device's owner, user %u%@, may install",
                 user, *owner, *owner == 0 ? "" : ", or of user 0");
  } else {
    QD_LOG_ERROR(kInstallationLog,
                 "This process's profile sandboxes it, and the sandbox keeps it from the installer's services");
  }
}

}  // namespace

_QDInstallerClient _QDInstallerClient::installerWithBundleID(std::string_view identifier, URL package,
                                                             Dictionary options) {
  // The type is worked out before the options are moved into the client.
  const QDOperationType type = operationTypeForOptions(options, false);
  return {std::string(identifier), std::move(package), std::move(options), type};
}

_QDInstallerClient _QDInstallerClient::unInstallerWithBundleID(std::string_view identifier, Dictionary options) {
  const QDOperationType type = operationTypeForOptions(options, true);
  // The missing URL is what marks the client as an uninstaller, and perform() relies on it to
  // choose the message and to know when the URL may be dereferenced.
  return {std::string(identifier), std::nullopt, std::move(options), type};
}

// The reply is held back until the connection is drained and closed, so warnings are logged for
// failed requests as well as successful ones.
Result<> _QDInstallerClient::perform(const InstallReportHandler& progressBlock) {
  const auto callbacks = std::make_shared<Callbacks>(progressBlock);
  const std::shared_ptr<Connection> connection = QD_TRY(connectToInstaller(callbacks));
  const Result<std::vector<std::string>> identifiers =
      isUninstaller() ? connection->call(messages::uninstallApplication, bundleID, options, operationType)
                      : connection->call(messages::installApplication, bundleID, *bundleURL, options, operationType);

  // The callbacks travel ahead of the reply, so all that will ever come have arrived.
  connection->waitForDeliveries();
  QD_LOG_DEBUG(kInstallationLog, "invalidating installer object");
  // Closing has to follow the wait above, while the reading of warnings and claims has to follow
  // both, or late callbacks would be missing from them.
  connection->invalidate();
  // Covers a request that ended without the completion message, for instance because the
  // connection broke.
  callbacks->stop();
  for (const std::string& warning : callbacks->warnings())
    QD_LOG_ERROR(kInstallationLog, "The installer warns: %@", warning);

  if (!identifiers) {
    // A connection error means that no answer came from the service, so the log looks for reasons
    // why it could not be reached. An error that the installer itself returned skips this.
    if (isConnectionError(identifiers.error())) {
      // A package installed by its path has no identifier until it is read; name it by the path then.
      const std::string& named = bundleID.empty() && bundleURL ? bundleURL->path() : bundleID;
      QD_LOG_ERROR(kInstallationLog, "Failed to %@ app %@ error: %@", isUninstaller() ? "uninstall" : "install", named,
                   identifiers.error());
      explainUnreachableService(kInstallationLog, "qdd", connection->serviceName());
      explainSandboxRefusal();
    }
    if (identifiers.is(Status::NotPermitted)) explainRefusal(isUninstaller(), bundleID, options);
    return identifiers.status();
  }
  // The requested identifier stays if the reply lists it anywhere: asking for "b" and getting "a",
  // "b" leaves "b". If the request left it empty and the reply is "a", it becomes "a". An empty
  // reply changes nothing.
  if (!identifiers->empty() && std::ranges::count(*identifiers, bundleID) == 0) bundleID = identifiers->front();
  // The package installs all the same, but what it left out would otherwise show only as nothing opening with it.
  for (const DroppedClaim& claim : callbacks->dropped()) {
    QD_LOG_ERROR(kInstallationLog, "Installed %@ without its %@ %@: %@", claim.bundle, claim.claim, claim.what,
                 claim.reason);
  }
  return {};
}

}  // namespace quodra
