// The messages of the icon-cache service, which platformd hosts.
#pragma once

#include <tuple>

#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra::iconCache {

inline constexpr std::string_view kServiceName = "com.zorvel.qddiconservice";

using OptionalURL = std::optional<URL>;
using OptionalString = std::optional<std::string>;

// The arguments are an IconRequest with the name of the cache file. The file is there when the reply is.
inline constexpr Message<Data(OptionalURL, OptionalURL, OptionalURL, OptionalString, Value, OptionalString, std::string,
                              int, unsigned)>
    getIconBitmapData{
        "getIconBitmapDataWithResourceDirectoryURL:boundContainerURL:dataContainerURL:bundleIdentifier:"
        "iconsDictionary:preferredIconName:cacheFileName:variant:options:reply:"};

// No identifier stands for every bundle. With the flag, an alternate icon that the dictionary lacks is forgotten.
inline constexpr Message<void(OptionalString, bool, Value)> clearCachedItems{
    "clearCachedItemsForBundeID:validateIconName:withDictionary:reply:"};

// The cache folder, a sandbox extension for reading it, and the salt of the file names.
inline constexpr Message<std::tuple<URL, std::string, std::string>()> copyConfiguration{
    "copyIconBitmapCacheConfigurationWithReply:"};

inline constexpr Message<OptionalString(std::string)> getAlternateIconName{"getAlternateIconNameForIdentifier:reply:"};

// No name goes back to the primary icon. A name has to be one of the dictionary's alternate icons.
inline constexpr Message<void(OptionalString, std::string, Dictionary)> setAlternateIconName{
    "setAlternateIconName:forIdentifier:iconsDictionary:reply:"};

}  // namespace quodra::iconCache
