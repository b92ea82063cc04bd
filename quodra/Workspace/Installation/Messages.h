// What an installing process and the daemon's installer say to each other.
#pragma once

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Workspace/Installation/Operations.h>

namespace quodra::messages {

// ---- To the installation service or the modify service: QDInstallationServiceProtocol
//
// The first argument is the bundle identifier, which an installation may leave empty. The reply lists those that were
// installed or removed.

inline constexpr Message<std::vector<std::string>(std::string, URL, Dictionary, QDOperationType)> installApplication{
    "installApplication:atURL:withOptions:installType:reply:"};
inline constexpr Message<std::vector<std::string>(std::string, Dictionary, QDOperationType)> uninstallApplication{
    "uninstallApplication:withOptions:uninstallType:reply:"};

// ---- To the client, ahead of the reply: QDInstallationServiceCallbackProtocol

inline constexpr Message<OneWay(Dictionary)> updateCallbackWithData{"updateCallbackWithData:"};
// Among the callbacks, the registry's own: the claims that registration left out, so that the installing program's
// log says which and why. It goes to the log, not to the caller's report handler.
inline constexpr std::string_view kDroppedClaimsKey = "QDDroppedClaims";
inline constexpr Message<OneWay()> callbackDeliveryComplete{"callbackDeliveryComplete"};

}  // namespace quodra::messages
