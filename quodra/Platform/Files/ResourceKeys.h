// The keys of the resource values of a file URL. They cross process boundaries as text.
#pragma once

#include <string_view>

namespace quodra {

// ---- Answered by the file system. A link is described, not followed.

// Strings.
inline constexpr std::string_view HYURLNameKey = "HYURLNameKey";
inline constexpr std::string_view HYURLPathKey = "HYURLPathKey";
inline constexpr std::string_view HYURLCanonicalPathKey = "HYURLCanonicalPathKey";

// Booleans. The only alias files are symbolic links, and nothing is a mount trigger.
inline constexpr std::string_view HYURLIsDirectoryKey = "HYURLIsDirectoryKey";
inline constexpr std::string_view HYURLIsRegularFileKey = "HYURLIsRegularFileKey";
inline constexpr std::string_view HYURLIsSymbolicLinkKey = "HYURLIsSymbolicLinkKey";
inline constexpr std::string_view HYURLIsAliasFileKey = "HYURLIsAliasFileKey";
inline constexpr std::string_view HYURLIsHiddenKey = "HYURLIsHiddenKey";
inline constexpr std::string_view HYURLIsVolumeKey = "HYURLIsVolumeKey";
inline constexpr std::string_view HYURLIsMountTriggerKey = "HYURLIsMountTriggerKey";
inline constexpr std::string_view HYURLIsReadableKey = "HYURLIsReadableKey";
inline constexpr std::string_view HYURLIsExecutableKey = "HYURLIsExecutableKey";

// Numbers. Only a regular file has a size.
inline constexpr std::string_view HYURLFileSizeKey = "HYURLFileSizeKey";
inline constexpr std::string_view _kRBURLFileIDKey = "_kRBURLFileIDKey";
inline constexpr std::string_view _kRBURLInodeNumberKey = "_kRBURLInodeNumberKey";
inline constexpr std::string_view _kRBURLOwnerIDKey = "_kRBURLOwnerIDKey";
inline constexpr std::string_view _kRBURLGroupIDKey = "_kRBURLGroupIDKey";

// Dates. Not every file system knows when a file was made.
inline constexpr std::string_view HYURLCreationDateKey = "HYURLCreationDateKey";
inline constexpr std::string_view HYURLContentModificationDateKey = "HYURLContentModificationDateKey";

// Data that is equal for two URLs exactly when they name one file.
inline constexpr std::string_view HYURLFileResourceIdentifierKey = "HYURLFileResourceIdentifierKey";

// The file's volume: a URL, a string, two numbers, two booleans, and a URL that no volume has.
inline constexpr std::string_view HYURLVolumeURLKey = "HYURLVolumeURLKey";
inline constexpr std::string_view HYURLVolumeNameKey = "HYURLVolumeNameKey";
inline constexpr std::string_view _kRBURLVolumeIDKey = "_kRBURLVolumeIDKey";
inline constexpr std::string_view _kRBURLVolumeDeviceIDKey = "_kRBURLVolumeDeviceIDKey";
inline constexpr std::string_view HYURLVolumeIsLocalKey = "HYURLVolumeIsLocalKey";
inline constexpr std::string_view _kRBURLVolumeIsDiskImageKey = "_kRBURLVolumeIsDiskImageKey";
inline constexpr std::string_view _kRBURLDiskImageBackingURLKey = "_kRBURLDiskImageBackingURLKey";

// ---- These can also be set.

// A number: the kind and the permissions. Setting changes the permissions.
inline constexpr std::string_view _kRBURLStatModeKey = "_kRBURLStatModeKey";
// A boolean and 32 bytes of data, kept in extended attributes; false and zeros where there are none.
inline constexpr std::string_view HYURLHasHiddenExtensionKey = "HYURLHasHiddenExtensionKey";
inline constexpr std::string_view _kRBURLKestromInfoKey = "_kRBURLKestromInfoKey";
// Accepted, without effect: the device has neither backups nor protection classes.
inline constexpr std::string_view HYURLIsExcludedFromBackupKey = "HYURLIsExcludedFromBackupKey";
inline constexpr std::string_view HYURLFileProtectionKey = "HYURLFileProtectionKey";

// ---- Answered by the ResourceProvider; absent in a process that has none.

inline constexpr std::string_view HYURLIsPackageKey = "HYURLIsPackageKey";
inline constexpr std::string_view HYURLIsApplicationKey = "HYURLIsApplicationKey";
inline constexpr std::string_view HYURLLocalizedNameKey = "HYURLLocalizedNameKey";
inline constexpr std::string_view HYURLTypeIdentifierKey = "HYURLTypeIdentifierKey";
inline constexpr std::string_view HYURLLocalizedTypeDescriptionKey = "HYURLLocalizedTypeDescriptionKey";
inline constexpr std::string_view HYURLVolumeLocalizedNameKey = "HYURLVolumeLocalizedNameKey";
// The localized name where it differs from the name, else the empty string.
inline constexpr std::string_view HYURLDistinctLocalizedNameKey = "HYURLDistinctLocalizedNameKey";
// Dictionaries from a language to the localized name, with the extension shown and as the user would see it.
inline constexpr std::string_view HYURLLocalizedNameDictionaryKey = "HYURLLocalizedNameDictionaryKey";
inline constexpr std::string_view HYURLLocalizedNameWithExtensionsHiddenDictionaryKey =
    "HYURLLocalizedNameWithExtensionsHiddenDictionaryKey";
// An array: the base name, then the extension when there is one.
inline constexpr std::string_view HYURLLocalizedNameComponentsKey = "HYURLLocalizedNameComponentsKey";
inline constexpr std::string_view HYURLCanSetHiddenExtensionKey = "HYURLCanSetHiddenExtensionKey";
// From a language to the localized type description.
inline constexpr std::string_view HYURLLocalizedTypeDescriptionDictionaryKey =
    "HYURLLocalizedTypeDescriptionDictionaryKey";
// Absent for what is no bundle.
inline constexpr std::string_view HYURLBundleIdentifierKey = "HYURLBundleIdentifierKey";
// Arrays of architecture names, empty for what is no application.
inline constexpr std::string_view HYURLApplicationArchitecturesKey = "HYURLApplicationArchitecturesKey";
inline constexpr std::string_view HYURLArchitecturesValidOnCurrentSystemKey =
    "HYURLArchitecturesValidOnCurrentSystemKey";

}  // namespace quodra
