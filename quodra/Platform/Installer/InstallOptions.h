// What can be asked of an installation or an uninstallation, and what is reported while one runs.
#pragma once

#include <string_view>

namespace quodra {

// ---- Options of an installation. Give kRBBundleIdentifierKey (<quodra/Platform/Bundles/Bundle.h>) too if it is known:
// only then do observers hear of an upgrade beforehand or of a failure, and only then does the application's
// placeholder show progress.

// Without this the package is an application.
inline constexpr std::string_view QDPackageTypeKey = "PackageType";
inline constexpr std::string_view QDPackageTypePlaceholder = "Placeholder";
inline constexpr std::string_view QDPackageTypeCarrierBundle = "CarrierBundle";

// A number, one of QDInstallType.
inline constexpr std::string_view QDInstallTypeKey = "QDInstallType";

// The rest are booleans. The placeholder replaces the installed application, rather than standing beside it.
inline constexpr std::string_view QDDowngradeToPlaceholderKey = "DowngradeToPlaceholder";
// The placeholder only brings a new icon for one that is there.
inline constexpr std::string_view QDUpdatePlaceholderIconKey = "QDUpdatePlaceholderIcon";
// The download is one that the device's restrictions forbid.
inline constexpr std::string_view QDRestrictedDownloadKey = "RestrictedDownload";

// ---- Options of an uninstallation, all booleans

// Remove a placeholder, and never an installed application.
inline constexpr std::string_view QDUninstallPlaceholdersOnlyKey = "UninstallPlaceholdersOnly";
// Remove a placeholder that stands beside an installed application, and nothing else.
inline constexpr std::string_view QDUninstallParallelPlaceholderKey = "UninstallParallelPlaceholder";
// The same, but if there is none, remove whatever there is.
inline constexpr std::string_view QDParallelPlaceholderOnlyIfExistsKey = "ParallelPlaceholderOnlyIfExists";
// It is the user who removes the application.
inline constexpr std::string_view QDUserInitiatedUninstall = "QDUserInitiatedUninstall";

// ---- In a report

// An integer that rises to 100.
inline constexpr std::string_view QDPercentCompleteKey = "PercentComplete";

}  // namespace quodra
