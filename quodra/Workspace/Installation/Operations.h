// The kinds of request that the daemon's installer takes, and what comes back from one.
#pragma once

#include <cstdint>
#include <functional>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Installer/InstallOptions.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// The numbers cross processes.
enum class QDOperationType : uint32_t {
  InstallCarrierBundle = 1,
  InstallPlaceholder = 2,
  UpdateIcons = 3,  // Of a placeholder that is there already.
  InstallApplication = 4,
  UpgradeApplication = 5,
  DowngradeApplication = 6,
  UninstallPlaceholder = 7,
  UninstallApplication = 8,
};

// Gets each of the installer's reports, such as {QDPercentCompleteKey: 40}.
using InstallReportHandler = std::function<void(const Dictionary& report)>;

enum class UninstallOutcome : bool { NothingToUninstall, Uninstalled };

// ---- For the registry itself. Any thread.

QD_EXPORT QDOperationType operationTypeForOptions(const Dictionary& options, bool isUninstaller);

// For logs.
QD_EXPORT std::string_view operationTypeString(QDOperationType type);

enum class BundleArrival : uint8_t { Application, Placeholder, Downgrade };

// The installer's item, marked with what the request says about it.
QD_EXPORT Dictionary itemForRegistration(Dictionary item, const Dictionary& options, BundleArrival arrival);

}  // namespace quodra
