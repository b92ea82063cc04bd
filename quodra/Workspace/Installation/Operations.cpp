#include <quodra/Base/Logs.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Workspace/Installation/Operations.h>
#include <quodra/Workspace/Registration/InstallerItems.h>

namespace quodra {
namespace {

using Type = QDOperationType;

struct TypeNames {
  Type type;
  std::string_view constant;
  std::string_view logged;
};

constexpr TypeNames kTypeNames[] = {
    {Type::InstallCarrierBundle, "QDOperationTypeInstallCarrierBundle", "InstallCarrierBundle"},
    {Type::InstallPlaceholder, "QDOperationTypeInstallPlaceholder", "InstallPlaceholder"},
    {Type::UpdateIcons, "QDOperationTypeUpdateIcons", "UpdatePlaceholder"},
    {Type::InstallApplication, "QDOperationTypeInstallApplication", "InstallApplication"},
    {Type::UpgradeApplication, "", "InstallApplication"},
    {Type::DowngradeApplication, "QDOperationTypeDowngradeApplication", "DowngradeApplication"},
    {Type::UninstallPlaceholder, "QDOperationTypeUninstallPlaceholder", "UninstallPlaceholderOnly"},
    {Type::UninstallApplication, "QDOperationTypeUninstallApplication", "UninstallPlaceholder"},
};

TypeNames namesOf(Type type) {
  for (const TypeNames& names : kTypeNames) {
    if (names.type == type) return names;
  }
  return {type, "", "Unknown"};
}

Type deriveType(const Dictionary& options, bool isUninstaller) {
  const auto isSet = [&](std::string_view key) { return options[key].isTrue(); };
  if (options[QDPackageTypeKey] == QDPackageTypeCarrierBundle) return Type::InstallCarrierBundle;
  if (options[QDPackageTypeKey] == QDPackageTypePlaceholder) {
    if (isSet(QDDowngradeToPlaceholderKey)) return Type::DowngradeApplication;
    return isSet(QDUpdatePlaceholderIconKey) ? Type::UpdateIcons : Type::InstallPlaceholder;
  }
  if (isSet(QDUninstallParallelPlaceholderKey) || isSet(QDUninstallPlaceholdersOnlyKey) ||
      isSet(QDParallelPlaceholderOnlyIfExistsKey)) {
    return Type::UninstallPlaceholder;
  }
  return isUninstaller || isSet(QDUserInitiatedUninstall) ? Type::UninstallApplication : Type::InstallApplication;
}

}  // namespace

QDOperationType operationTypeForOptions(const Dictionary& options, bool isUninstaller) {
  const Type type = deriveType(options, isUninstaller);
  QD_LOG_NOTICE(kInstallationLog, "setting operationType to %@ from options %@", namesOf(type).constant, options);
  return type;
}

std::string_view operationTypeString(QDOperationType type) { return namesOf(type).logged; }

Dictionary itemForRegistration(Dictionary item, const Dictionary& options, BundleArrival arrival) {
  if (arrival != BundleArrival::Application) {
    item = parallelPlaceholderItem(item).value_or(item);
    item.set(itemKeys::kIsPlaceholder, true);
  }
  if (arrival == BundleArrival::Downgrade) item.set(itemKeys::kIsDowngrade, true);
  if (options[QDRestrictedDownloadKey].isTrue()) item.set(QDRestrictedDownloadKey, true);
  item.set(itemKeys::kInstallType, options.contains(QDInstallTypeKey) ? options[QDInstallTypeKey] : Value(0));
  return item;
}

}  // namespace quodra
