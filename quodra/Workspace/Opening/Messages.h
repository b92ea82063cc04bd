// The messages that ask the daemon's open service to open something. Each reply is success or the error that explains
// the failure.
#pragma once

#include <optional>
#include <string>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra::messages {

// The resource, the application to open it with, the document's identifier, whether it is managed content, the
// 32-byte audit token of the process that supplies it, the user information and the options.
inline constexpr Message<void(URL, std::optional<std::string>, std::optional<std::string>, bool, std::optional<Bytes>,
                              std::optional<Dictionary>, std::optional<Dictionary>)>
    performOpenOperation{
        "performOpenOperationWithURL:applicationIdentifier:documentIdentifier:isContentManaged:sourceAuditToken:"
        "userInfo:options:delegate:completionHandler:"};

inline constexpr Message<void(std::optional<std::string>)> openApplication{
    "openApplicationWithIdentifier:completionHandler:"};

inline constexpr Message<void(URL, std::optional<Dictionary>)> openURL{"openURL:options:completionHandler:"};

// The activity's unique identifier, its serialised data, its type, the application that continues it, and options.
inline constexpr Message<void(std::optional<UUID>, std::optional<Bytes>, std::optional<std::string>,
                              std::optional<std::string>, std::optional<Dictionary>)>
    openUserActivity{
        "openUserActivityWithUniqueIdentifier:activityData:activityType:bundleIdentifier:options:completionHandler:"};

}  // namespace quodra::messages
