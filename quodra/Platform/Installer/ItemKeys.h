// The dictionary in which the installer describes one installed item: its keys, and the kinds of item.
#pragma once

#include <string_view>

namespace quodra {

// In the result of an installation: the array of the items that it installed.
inline constexpr std::string_view kInstalledAppInfoArrayKey = "InstalledAppInfoArray";
// In the result of an uninstallation: the array of the applications that it removed.
inline constexpr std::string_view kRemovedAppInfoArrayKey = "RemovedAppInfoArray";

}  // namespace quodra

namespace quodra::itemKeys {

// Every item has these, and kRBBundleIdentifierKey.
inline constexpr std::string_view kApplicationType = "ApplicationType";
inline constexpr std::string_view kPath = "Path";

inline constexpr std::string_view kBundleContainer = "BundleContainer";  // The directory that holds the bundle.
inline constexpr std::string_view kIsContainerized = "IsContainerized";
inline constexpr std::string_view kDataContainer = "Container";
inline constexpr std::string_view kGroupContainers = "GroupContainers";
inline constexpr std::string_view kEntitlements = "Entitlements";
inline constexpr std::string_view kCodeInfoIdentifier = "CodeInfoIdentifier";
inline constexpr std::string_view kSignerOrganization = "SignerOrganization";
inline constexpr std::string_view kIsPlaceholder = "IsPlaceholder";
inline constexpr std::string_view kParallelPlaceholderPath = "ParallelPlaceholderPath";
inline constexpr std::string_view kParallelPlaceholder = "ParallelPlaceholder";  // What its item has of its own.
inline constexpr std::string_view kPluginOwner = "PluginOwnerBundleID";
inline constexpr std::string_view kIsDeletable = "IsDeletable";
inline constexpr std::string_view kStaticDiskUsage = "StaticDiskUsage";
inline constexpr std::string_view kPlaceholderFailureReason = "PlaceholderFailureReason";

// Added by whoever has an item registered.
inline constexpr std::string_view kIsParallelPlaceholder = "IsParallelPlaceholder";
inline constexpr std::string_view kIsDowngrade = "QDAppDowngrade";
inline constexpr std::string_view kInstallType = "QDInstallType";
inline constexpr std::string_view kHasOverride = "QDHasOverride";
inline constexpr std::string_view kPlugins = "_QDBundlePlugins";  // An application's plug-in items, by identifier.

}  // namespace quodra::itemKeys

// The values of itemKeys::kApplicationType.
namespace quodra::itemTypes {

inline constexpr std::string_view kUser = "User";
inline constexpr std::string_view kSystem = "System";
inline constexpr std::string_view kInternal = "Internal";
inline constexpr std::string_view kTarrow = "Tarrow";  // The system's hidden applications.
inline constexpr std::string_view kSystemAppPlaceholder = "SystemAppPlaceholder";
inline constexpr std::string_view kVPNPlugin = "VPNPlugin";
inline constexpr std::string_view kPlugin = "KavletPlugin";
inline constexpr std::string_view kFramework = "Framework";

}  // namespace quodra::itemTypes
