// The workspace's members that register and unregister bundles which somebody else has put in place.
#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Info/Registration.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Workspace/Functions/RegistrationShortcuts.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/Registration/ApplicationRemoval.h>
#include <quodra/Workspace/Registration/InstallerItems.h>

namespace quodra {
namespace {

struct OperationEffect {
  BundleArrival arrival = BundleArrival::Application;
  ObserverNotification notification = ObserverNotification::None;
};

OperationEffect effectOf(QDOperationType type) {
  switch (type) {
    case QDOperationType::InstallPlaceholder:
      return {BundleArrival::Placeholder, ObserverNotification::InstallsDidStart};
    case QDOperationType::UpdateIcons: return {BundleArrival::Placeholder, ObserverNotification::DidUpdateIcon};
    case QDOperationType::InstallApplication: return {BundleArrival::Application, ObserverNotification::DidInstall};
    case QDOperationType::DowngradeApplication:
      return {BundleArrival::Downgrade, ObserverNotification::InstallsDidStart};
    default: return {};
  }
}

void tellObservers(ObserverNotification notification, const std::shared_ptr<QDApplicationProxy>& application) {
  ObserverConnection::shared().send(messages::sendNotification, notification, {application}, false);
}

Result<std::shared_ptr<QDApplicationProxy>> applicationRegisteredAt(const URL& url) {
  const QDContext context = QD_TRY(_QDContextInit());
  const FSNode node = QD_TRY(FSNodeCreateWithURL(url));
  const BundleUnit unit = QD_TRY(_QDBundleFindWithNode(context, node));
  auto application = QDApplicationProxy::applicationProxyWithBundleUnitID(unit, context);
  if (!application || !application->applicationIdentifier()) return fail(Status::NoRecord);
  return application;
}

}  // namespace

Result<> QDApplicationWorkspace::registerBundleWithInfo(const Dictionary& item, const Dictionary& options,
                                                        QDOperationType type, Progress* progress) {
  if (item[itemKeys::kApplicationType] == itemTypes::kPlugin) return {};
  const bool isVPNPlugin = item[itemKeys::kApplicationType] == itemTypes::kVPNPlugin;
  const OperationEffect effect = effectOf(type);
  QD_TRY(registerApplicationDictionary(itemForRegistration(item, options, effect.arrival),
                                       isVPNPlugin ? ObserverNotification::None : effect.notification));

  if (type == QDOperationType::InstallPlaceholder || type == QDOperationType::DowngradeApplication) {
    placeholderInstalledForIdentifier(textOf(item[kRBBundleIdentifierKey]), true);
  } else if (progress && !isVPNPlugin) {
    progress->setCompletedUnitCount(kInstallUnitCount);
    setInstallState(*progress, QDInstallState::Finished);
  }
  return {};
}

Result<> QDApplicationWorkspace::registerApplicationDictionary(const Dictionary& item,
                                                               ObserverNotification notification) {
  const std::string* identifier = item[kRBBundleIdentifierKey].string();
  if (!identifier) return fail(Status::BadParameter);
  QD_TRY(registerApplicationWithDictionary(item));

  const bool isPlaceholder = _QDGetBooleanFromDict(item, itemKeys::kIsPlaceholder);
  const auto application = QDApplicationProxy::applicationProxyForIdentifier(*identifier, isPlaceholder);
  if (application->appState().isValid())
    tellObservers(notification, application);
  else
    QD_LOG_ERROR(kInstallationLog, "Failed to create application proxy for %@, regustration result was %d", *identifier,
                 0);
  return {};
}

Result<> QDApplicationWorkspace::registerApplication(const URL& bundleURL) {
  QD_TRY(QDRegisterURL(bundleURL));
  QD_LOG_NOTICE(kInstallationLog,
                "Not sending applicationsDidInstall notification, please file a bug with Quorrin "
                "Quodra if you need this");
  return {};
}

Result<> QDApplicationWorkspace::unregisterApplication(const URL& bundleURL) {
  const std::shared_ptr<QDApplicationProxy> application = QD_TRY(applicationRegisteredAt(bundleURL));
  const bool isPlaceholder = application->isPlaceholder();
  QD_TRY(_QDUnregisterAppWithBundleID(*application->applicationIdentifier(), PlaceholdersOnly{isPlaceholder}).result);
  tellObservers(isPlaceholder ? ObserverNotification::DidUninstallPlaceholder : ObserverNotification::DidUninstall,
                application);
  return {};
}

Result<> QDApplicationWorkspace::registerPlugin(const URL& bundleURL) {
  _QDUnregisterPluginsAtURL(bundleURL).ignore();
  return _QDRegisterPluginWithInfo(bundleURL, nullptr);
}

Result<> QDApplicationWorkspace::unregisterPlugin(const URL& bundleURL) {
  Result<> unregistered = _QDUnregisterPluginsAtURL(bundleURL);
  if (!unregistered)
    QD_LOG_ERROR(kInstallationLog, "Error unregistering plugins at URL %@: %@", bundleURL, unregistered.error());
  return unregistered;
}

}  // namespace quodra
