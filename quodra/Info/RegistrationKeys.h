// The keys of the registration data: a bundle's information property list with what registration has found out about
// the bundle. The installer's keys are in Platform/Installer/ItemKeys.h.
#pragma once

#include <string_view>

#include <quodra/Base/TypeIdentifiers/Constants.h>

namespace quodra::dataKeys {

// ---- Found out by registration

inline constexpr std::string_view kInfoPlistIsMissing = "_QDInfoPlistIsMissing";
inline constexpr std::string_view kNoExecutableInfo = "_QDNoExecutableInfo";
inline constexpr std::string_view kRequiresPocketraSimulator = "_QDRequiresPocketraSimulator";
inline constexpr std::string_view kArchitecturesAvailable = "_QDArchitecturesAvailable";  // Names.
inline constexpr std::string_view kExecutableFormat = "QDExecutableFormat";
inline constexpr std::string_view kExecutableSDKVersion = "QDExecutableSDKVersion";
inline constexpr std::string_view kMachOUUIDs = "MachOUUIDs";

// These lead to files, so a bundle cannot supply them itself.
inline constexpr std::string_view kExecutablePath =
    "_QDExecutablePath";                                      // Relative to the bundle, as are the next two.
inline constexpr std::string_view kIconPath = "_QDIconPath";  // Also in claims and type declarations.
inline constexpr std::string_view kLibraryPath = "_QDBundleLibraryPath";
inline constexpr std::string_view kLibraryItems = "_QDBundleLibraryItems";        // Relative to the library folder.
inline constexpr std::string_view kLibraryDelegate = "_QDBundleLibraryDelegate";  // The item that declared an entry.
inline constexpr std::string_view kPlugins = "_QDBundlePlugins";                  // Their data, by identifier.
inline constexpr std::string_view kPluginPath = "Path";                           // Absolute.

// ---- The bundle's own, which both the reading of a bundle and the building of its records look at

inline constexpr std::string_view kPackageType = "RBBundlePackageType";
inline constexpr std::string_view kSignature = "RBBundleSignature";
inline constexpr std::string_view kIconFile = "RBBundleIconFile";
inline constexpr std::string_view kDocumentTypes = "RBBundleDocumentTypes";
inline constexpr std::string_view kURLTypes = "RBBundleURLTypes";
inline constexpr std::string_view kExportedTypes = kGXExportedTypeDeclarationsKey;
inline constexpr std::string_view kImportedTypes = kGXImportedTypeDeclarationsKey;
inline constexpr std::string_view kServices = "HYServices";

}  // namespace quodra::dataKeys

// The values of dataKeys::kExecutableFormat.
namespace quodra::executableFormats {

inline constexpr std::string_view kMachO = "QDExecutableMachOFormat";
inline constexpr std::string_view kRBM = "QDExecutableRBMFormat";
inline constexpr std::string_view kScript = "QDExecutable#!Format";

}  // namespace quodra::executableFormats
