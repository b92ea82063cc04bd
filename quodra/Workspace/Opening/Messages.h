// The messages that ask the daemon's open service to open something. Each reply is success or the error that explains
// the failure.
#pragma once

#include <optional>
#include <string>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Messages/RemoteObject.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra::messages {

// The resource, the application to open it with, the document's identifier, whether it is managed content, the
// 32-byte audit token of the process that supplies it, the user information, the options and the caller's delegate.
inline constexpr Message<void(URL, std::optional<std::string>, std::optional<std::string>, bool, std::optional<Bytes>,
                              std::optional<Dictionary>, std::optional<Dictionary>, std::optional<RemoteObject>)>
    performOpenOperationWithURL{
        "performOpenOperationWithURL:applicationIdentifier:documentIdentifier:isContentManaged:sourceAuditToken:"
        "userInfo:options:delegate:completionHandler:"};

// To that delegate: the copy of the document in the target's inbox has been made.
inline constexpr Message<OneWay(URL)> didFinishCopyingResource{"openResourceOperation:didFinishCopyingResource:"};

inline constexpr Message<void(std::optional<std::string>)> openApplicationWithIdentifier{
    "openApplicationWithIdentifier:completionHandler:"};

inline constexpr Message<void(URL, std::optional<Dictionary>)> openURL{"openURL:options:completionHandler:"};

// The activity's unique identifier, its serialised data, its type, the application that continues it, and options.
inline constexpr Message<void(std::optional<UUID>, std::optional<Bytes>, std::optional<std::string>,
                              std::optional<std::string>, std::optional<Dictionary>)>
    openUserActivityWithUniqueIdentifier{
        "openUserActivityWithUniqueIdentifier:activityData:activityType:bundleIdentifier:options:completionHandler:"};

}  // namespace quodra::messages
