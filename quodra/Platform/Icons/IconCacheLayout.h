// Where the icon cache lies and what its files are called, as the service and its clients have to agree on. A file's
// name is two name-based UUIDs: the first is common to a bundle's icons, and neither gives away what it was made from.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>

namespace quodra::iconCache {

inline constexpr std::string_view kGroupIdentifier = "systemgroup.com.zorvel.qdd.iconscache";
inline constexpr std::string_view kCachesFolder = "Library/Caches";  // In the group's container.
inline constexpr std::string_view kFolderName = "com.zorvel.IconsCache";
inline constexpr std::string_view kSystemVersionFileName = "__system_version_info__";

// The options that give a different picture, and so a file of their own.
inline constexpr unsigned kDistinguishingOptions = 0x60;

Result<std::string> containerPath();
Result<std::string> folderPath();

// What is missing is spelt "(null)".
std::string filePrefix(const std::optional<std::string>& bundleIdentifier, const std::optional<std::string>& salt);
std::string fileName(std::string_view prefix, const std::optional<std::string>& cacheKey, int variant,
                     unsigned options);
bool isFileName(std::string_view name);

}  // namespace quodra::iconCache
