// The messages that ask the daemon about a URL.
#pragma once

#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra::messages {

// ---- To the read service

inline constexpr Message<std::optional<URL>(URL)> getURLOverrideForURL{"getURLOverrideForURL:completionHandler:"};

// ---- To the open service

// The flags say whether public and whether private schemes count. A "no" comes as the error that explains it.
inline constexpr Message<void(URL, bool, bool)> canOpenURL{
    "canOpenURL:publicSchemes:privateSchemes:completionHandler:"};

// Asks for the prompt that offers a removed system application again.
inline constexpr Message<OneWay(std::string, std::optional<URL>)> failedToOpenApplication{
    "failedToOpenApplication:withURL:"};

}  // namespace quodra::messages
