#include <quodra/Base/Logs.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/IconInvalidator.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Workspace/Registration/ApplicationRemoval.h>
#include <quodra/Workspace/Registration/InstallationIdentifiers.h>

namespace quodra {
namespace {

// The records of one identifier. Either may be none.
struct Records {
  BundleUnit placeholder;
  BundleUnit application;
};

Records findRecords(const QDContext& context, const std::string& identifier) {
  const auto find = [&](QDBundleClass bundleClass, BundleLookupOptions options) {
    options.set(BundleLookupOption::SkipNodeCheck);
    return _QDBundleFindWithInfo(context, {.identifier = identifier, .bundleClass = bundleClass, .options = options})
        .value_or(BundleUnit());
  };
  Records records{find(QDBundleClass::Application, BundleLookupOption::Placeholders),
                  find(QDBundleClass::Application, {})};
  if (!records.application) records.application = find(QDBundleClass::VPNPlugin, {});
  QD_LOG_NOTICE(kInstallationLog, "%@ placeholder to remove for %@", records.placeholder ? "Found" : "No", identifier);
  QD_LOG_NOTICE(kInstallationLog, "%@ app to remove for %@", records.application ? "Found" : "No", identifier);
  return records;
}

Result<> unregister(QDContext& context, BundleUnit unit, const std::string& identifier, std::string_view what) {
  Result<> result = _QDUnregisterBundle(&context, unit);
  QD_LOG_NOTICE(kInstallationLog, "_QDUnregisterBundle(%@) returned %@ for %@", identifier, result ? 1 : 0, what);
  return result;
}

ApplicationRemoval removeAll(QDContext& context, const Records& records, const std::string& identifier) {
  clearIdentifiersForUninstallation(context, records.application);
  ApplicationRemoval removal;
  if (records.placeholder) {
    removal = {unregister(context, records.placeholder, identifier, "placeholder"),
               ObserverNotification::DidUninstallPlaceholder};
  }
  if (records.application) {
    keepFirstFailure(removal.result, unregister(context, records.application, identifier, "app"));
    removal.notification = ObserverNotification::DidUninstall;
  }
  return removal;
}

ApplicationRemoval removeApplication(const std::string& identifier, PlaceholdersOnly placeholdersOnly) {
  Result<QDContext> context = _QDContextInit();
  if (identifier.empty() || !context) return {fail(Status::NoValue)};

  const Records records = findRecords(*context, identifier);
  ApplicationRemoval removal;
  bool clearsAlternateIcon = false;
  if (records.placeholder && records.application && placeholdersOnly == PlaceholdersOnly::Yes) {
    removal = {unregister(*context, records.placeholder, identifier, "placeholder only"),
               ObserverNotification::DidRemovePlaceholder};
  } else if (records.placeholder || records.application) {
    removal = removeAll(*context, records, identifier);
    clearsAlternateIcon = true;
  } else {
    QD_LOG_NOTICE(kInstallationLog, "No bundles to remove for %@", identifier);
  }

  QD_LOG_NOTICE(kInstallationLog, "Clearing icon cache entries for %@", identifier);
  IconInvalidator::shared().invalidateCacheEntriesForBundleIdentifier(identifier, clearsAlternateIcon, nullptr);
  return removal;
}

}  // namespace

ApplicationRemoval _QDUnregisterAppWithBundleID(const std::string& identifier, PlaceholdersOnly placeholdersOnly) {
  _QDLogStepStart(LogStep::Unregister, identifier, "Beginning _QDUnregisterAppWithBundleID%@",
                  placeholdersOnly == PlaceholdersOnly::Yes ? " (placeholder only)" : "");
  ApplicationRemoval removal = removeApplication(identifier, placeholdersOnly);
  if (!removal.result) {
    QD_LOG_ERROR(kInstallationLog, "Quodra: Failed to unregister app %@ with error %d", identifier,
                 statusOf(removal.result));
  }
  _QDLogStepFinished(LogStep::Unregister, removal.result.has_value(), identifier,
                     "Finished _QDUnregisterAppWithBundleID");
  return removal;
}

}  // namespace quodra
