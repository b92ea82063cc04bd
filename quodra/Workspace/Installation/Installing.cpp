// The workspace's members that install, downgrade and uninstall.
#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Info/Placeholders.h>
#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Workspace/Installation/InstallerClient.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

using Type = QDOperationType;

// How long a downgrade waits for the placeholder bundle to be written before it gives up.
constexpr Seconds kPlaceholderWritingLimit{15};

// Null unless there is one.
std::shared_ptr<QDApplicationProxy> registered(std::string_view identifier, bool placeholder) {
  // An empty identifier is answered without a lookup. Otherwise it is the state of the proxy, not
  // the pointer, that tells whether the application is registered.
  if (identifier.empty()) return nullptr;
  auto proxy = QDApplicationProxy::applicationProxyForIdentifier(identifier, placeholder);
  return proxy->appState().isValid() ? proxy : nullptr;
}

// The caller's next question must be answered from the database as it now is.
Result<> performAndRefresh(_QDInstallerClient& client, const InstallReportHandler& onReport = {}) {
  // A failed request returns here and leaves the context as it was. After a success, trouble with
  // the invalidation is ignored, since the installer's work is already done and must not be
  // reported as failed.
  QD_TRY(client.perform(onReport));
  _QDContextInvalidate().ignore();
  return {};
}

// Prepares a fresh folder and returns the path that the bundle will have inside it; the bundle
// itself is not created here. Failures are logged as the end of the placeholder step, so the
// caller only has to pass them on.
Result<URL> makePlaceForPlaceholder(std::string_view identifier) {
  const auto failed = [&](std::string_view why, Error error) {
    _QDLogStepFinished(LogStep::BuildPlaceholder, false, identifier, why);
    return fail(std::move(error));
  };
  const Result<std::string> parent =
      temporaryDirectory().and_then([](const std::string& temporary) -> Result<std::string> {
        std::string path = appendingPathComponent(temporary, "com.zorvel.Quodra.Placeholders");
        QD_TRY(makeDirectories(path, kPrivateDirectoryMode));
        return path;
      });
  if (!parent) {
    return failed("Failed to create com.zorvel.Quodra.Placeholders directory",
                  makeError(WorkspaceError::DowngradeFailed).withUnderlying(parent.error()));
  }
  // The parent folder is shared by all downgrades, so each one gets a unique folder within it. The
  // X's are replaced, giving for example placeholder.a1B2c3/placeholder.app, and two downgrades at
  // once cannot overwrite each other's bundle.
  const Result<std::string> folder = makeUniqueDirectory(appendingPathComponent(*parent, "placeholder.XXXXXX"));
  if (!folder) return failed("Failed to create temporary placeholder directory", folder.error());
  return URL::file(appendingPathComponent(*folder, "placeholder.app"), true);
}

// The step started here is finished exactly once on each path: by makePlaceForPlaceholder() if the
// folder fails, and otherwise by one of the two calls below.
Result<URL> buildPlaceholder(std::string_view identifier, const URL& application) {
  _QDLogStepStart(LogStep::BuildPlaceholder, identifier, "Building placeholder bundle for app %@", identifier);
  const URL placeholder = QD_TRY(makePlaceForPlaceholder(identifier));
  const auto outcome = _QDDispatchWithTimeout<bool>(
      kPlaceholderWritingLimit, std::nullopt, [&](_QDDispatchWithTimeoutCompletion<bool> complete) {
        // The inner completion captures by value, so it holds its own copies of the URL and of
        // `complete` and does not lean on the enclosing lambda's variables.
        _QDWriteApplicationPlaceholderToURL(application, placeholder, 0, [=](const Result<>& written) {
          if (written) return complete(true, std::nullopt);
          QD_LOG_ERROR(kInstallationLog, "Failed to create placeholder for app %@ <%@>", application, written.error());
          complete(false, written.error());
        });
      });
  if (const std::optional<Error> error = outcome.error()) {
    _QDLogStepFinished(LogStep::BuildPlaceholder, false, identifier, "Failed to create placeholder bundle");
    return fail(makeError(WorkspaceError::DowngradeFailed).withUnderlying(*error));
  }
  _QDLogStepFinished(LogStep::BuildPlaceholder, true, identifier, "Created placeholder bundle");
  return placeholder;
}

// A downgrade is an installation of a placeholder, built from the installed application, under the
// same identifier. The options are taken by value because they are extended on the way.
Result<> downgrade(std::string_view identifier, const QDApplicationProxy& application, Dictionary options) {
  if (!application.isInstalled() || !application.bundleURL())
    return fail(WorkspaceError::DowngradeFailed, format("%@ is not installed.", identifier));
  URL placeholder = QD_TRY(buildPlaceholder(identifier, *application.bundleURL()));

  options.merge({{QDPackageTypeKey, QDPackageTypePlaceholder}, {QDDowngradeToPlaceholderKey, true}});
  // An install type that the caller chose is kept. The options must be complete before the client
  // is made on the next line, because its operation type is derived from them.
  if (!options.contains(QDInstallTypeKey))
    options.set(QDInstallTypeKey, static_cast<uint32_t>(QDInstallType::AutomaticDowngrade));
  auto installer = _QDInstallerClient::installerWithBundleID(identifier, std::move(placeholder), std::move(options));
  return performAndRefresh(installer);
}

}  // namespace

Result<> QDApplicationWorkspace::installApplication(const URL& package, const Dictionary& options,
                                                    InstallReportHandler onReport) {
  // This is a view into `options`, which outlives it. If it is empty, both lookups below give
  // null, so the request is never turned into an upgrade and shows no progress of its own.
  const std::string_view identifier = textOf(options[kRBBundleIdentifierKey]);
  _QDLogStepStart(LogStep::Install, identifier, "Beginning installation for %@ with options %@", package, options);
  auto installer = _QDInstallerClient::installerWithBundleID(identifier, package, options);
  // A reference into the client: the adjustments below change what is sent, so they have to come
  // before the request.
  Type& type = installer.operationType;
  QD_LOG_NOTICE(kInstallationLog, "created clientInstaller for type %@", operationTypeString(type));

  // Looked up before the request, so that it reflects what was registered before the installer
  // changed anything.
  const std::shared_ptr<QDApplicationProxy> placeholder = registered(identifier, true);
  std::shared_ptr<Progress> progress;
  // An application already registered under the identifier makes this an upgrade. Progress is
  // shown only where a placeholder exists to carry it.
  if (type == Type::InstallApplication) {
    if (registered(identifier, false)) type = Type::UpgradeApplication;
    if (placeholder) progress = installProgressForApplication(placeholder, QDInstallPhase::Installing);
    if (progress) setInstallState(*progress, QDInstallState::Active);
  } else if (type == Type::InstallPlaceholder || type == Type::UpdateIcons) {
    // What is registered decides between these two, not what the options asked for. A placeholder
    // install becomes an icon update if a placeholder is already there, and an icon update with
    // none there becomes a placeholder install.
    type = placeholder ? Type::UpdateIcons : Type::InstallPlaceholder;
  }

  Result<> installed = performAndRefresh(installer, [&](const Dictionary& report) {
    // A report without an integer percentage leaves the progress alone but still goes to the
    // caller's handler.
    const std::optional<int64_t> percent = report[QDPercentCompleteKey].integer();
    if (progress && percent) progress->setCompletedUnitCount(*percent);
    if (onReport) onReport(report);
  });
  // Logs the client's identifier instead of the requested one, since the request may have replaced
  // it with the package's own.
  _QDLogStepFinished(LogStep::Install, installed.has_value(), installer.bundleID,
                     "_QDInstallationManager install:withError finished");

  // Progress starts for a placeholder that now exists, under the identifier the package turned out
  // to have. Passing true leaves out placeholders that came from a downgrade, which are not
  // waiting for an installation.
  if (installed && (type == Type::InstallPlaceholder || type == Type::DowngradeApplication))
    placeholderInstalledForIdentifier(installer.bundleID, true);
  if (progress) {
    // The failed state is set before the phase is finished, and the phase is finished after
    // success and failure alike, so the progress is not left open.
    if (!installed) setInstallState(*progress, QDInstallState::Failed);
    installPhaseFinishedForProgress(*progress);
  }
  return installed;
}

// Does nothing if no placeholder is registered. With `filterDowngrades`, a placeholder whose
// install type is a downgrade is skipped too; initiateProgressForApp() passes false, so there it
// is included.
void QDApplicationWorkspace::placeholderInstalledForIdentifier(std::string_view identifier, bool filterDowngrades) {
  const std::shared_ptr<QDApplicationProxy> placeholder = registered(identifier, true);
  if (!placeholder || (filterDowngrades && isDowngrade(QDInstallType{placeholder->installType()}))) return;
  if (const auto progress = installProgressForApplication(placeholder, QDInstallPhase::InstallingPlaceholder)) {
    setInstallState(*progress, QDInstallState::Finished);
    installPhaseFinishedForProgress(*progress);
  }
}

Result<> QDApplicationWorkspace::downgradeApplicationToPlaceholder(std::string_view identifier,
                                                                   const Dictionary& options) {
  const auto application = QDApplicationProxy::applicationProxyForIdentifier(identifier, false);
  _QDLogStepStart(LogStep::Install, identifier, "Beginning downgrade for %@ with options %@", application, options);
  // An application that is not installed is turned away in downgrade(), before any placeholder is
  // built, and that failure is logged below like any other.
  Result<> downgraded = downgrade(identifier, *application, options);
  _QDLogStepFinished(LogStep::Install, downgraded.has_value(), identifier, "Finished downgrade for %@ with error %@",
                     application, downgraded);
  return downgraded;
}

Result<UninstallOutcome> QDApplicationWorkspace::uninstallApplication(std::string_view identifier,
                                                                      const Dictionary& options,
                                                                      InstallReportHandler onReport) {
  // An empty identifier is refused before a client is made, so no request goes out.
  if (identifier.empty()) {
    _QDLogStepFinished(LogStep::Uninstall, false, {}, "Invalid bundleID %@ passed into install method", identifier);
    return fail(Status::BadParameter);
  }
  _QDLogStepStart(LogStep::Uninstall, identifier, "Beginning uninstall for %@ with options %@", identifier, options);
  auto uninstaller = _QDInstallerClient::unInstallerWithBundleID(identifier, options);
  QD_LOG_NOTICE(kInstallationLog, "created clientUninstaller for type %@",
                operationTypeString(uninstaller.operationType));

  const Result<> removed = performAndRefresh(uninstaller, onReport);
  _QDLogStepFinished(LogStep::Uninstall, removed.has_value(), identifier,
                     "_QDInstallationManager uninstall:withCompletionBlock finished with error %@", removed);
  // Runs whether or not the removal succeeded, so progress recorded for the application is cleared
  // even after a failed uninstall.
  clearCreatedProgressForBundleID(identifier);

  if (removed) return UninstallOutcome::Uninstalled;
  // Having nothing to uninstall is returned as an outcome and not as an error, though the log
  // counts the step as unsuccessful. Other errors go to the caller unchanged.
  if (!removed.is(WorkspaceError::NothingToUninstall)) return fail(removed.error());
  _QDLogStepFinished(LogStep::Uninstall, false, identifier,
                     "Received NothingToUninstallError, not sending notifications");
  return UninstallOutcome::NothingToUninstall;
}

}  // namespace quodra
