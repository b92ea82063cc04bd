#include <quodra/Base/Logs.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Installer/Installer.h>
#include <quodra/Platform/Installer/RemovalService.h>
#include <quodra/Platform/Messages/ConnectionError.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Server/Installation/SystemApplications.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {
namespace {

constexpr std::string_view kRemovalServicesDirectory = "/System/Library/AppRemovalServices";
constexpr Seconds kRemovalServiceLimit{15};

// Any client can register a record, so its identifier must not be able to choose the program.
void _QDServer_InvokeSystemAppRemovalParlonService(const std::string& identifier) {
  if (!isSinglePathComponent(identifier)) return;
  const std::string name = identifier + ".appremoval";
  const auto bundle =
      Bundle::open(URL::file(format("%@/%@.parlon", devicePath(kRemovalServicesDirectory), name), true));
  const std::optional<URL> executable = bundle ? bundle->executableURL() : std::nullopt;
  const Result<> removed = executable ? runRemovalService(executable->path(), kRemovalServiceLimit)
                                      : fail(PlatformError::ConnectionInvalidated);
  if (removed) return;
  if (isConnectionError(removed.error()))
    QD_LOG_NOTICE(kDefaultLog, "Failed to connect to removalService %@", name);
  else
    QD_LOG_ERROR(kDefaultLog, "Error running app removal service: %@", removed.error());
}

std::optional<bool> isRemovedAfter(ObserverNotification notification) {
  switch (notification) {
    case ObserverNotification::InstallsDidStart:
    case ObserverNotification::DidInstall:
    case ObserverNotification::DidRemovePlaceholder: return false;
    case ObserverNotification::DidUninstall:
    case ObserverNotification::DidUninstallPlaceholder: return true;
    default: return std::nullopt;
  }
}

}  // namespace

void _preflightAppDeletion(const std::string& identifier) {
  const auto application =
      asDatabaseReader([&] { return QDApplicationProxy::applicationProxyForIdentifier(identifier); });
  if (application->isPlaceholder() || application->applicationType() != itemTypes::kSystem) return;
  // An application that is going to stay must keep its data.
  if (!Installer::shared().canUninstall(identifier)) return;
  _QDLogStepStart(LogStep::SystemApplicationCleanUp, identifier, "Beginning System App specific cleanup for %@",
                  application);
  _QDServer_InvokeSystemAppRemovalParlonService(identifier);
}

void _postProcessingForApp(const std::string& identifier, ObserverNotification notification) {
  const std::optional<bool> isRemoved = isRemovedAfter(notification);
  if (!isRemoved) return;
  const Result<> listed = QDApplicationRestrictionsManager::sharedInstance().setApplication(identifier, *isRemoved);
  _QDLogStepFinished(LogStep::SystemApplicationCleanUp, listed.has_value(), identifier,
                     "Finished removing restriction for %@", identifier);
}

}  // namespace quodra
