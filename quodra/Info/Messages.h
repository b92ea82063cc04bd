// The messages with which a client has the daemon register something. All go to the modify service, and any thread may
// send them.
#pragma once

#include <quodra/Database/Messages.h>
#include <quodra/Info/RegistrationInfo.h>

namespace quodra {
namespace messages {

// The members of a RegistrationOutcome, in their order.
using RegistrationReply = std::tuple<BundleUnit, std::vector<URL>, bool>;

// The request, the bookmarks of the bundle and of its disk image, the bundle's URL and the installer's dictionary.
inline constexpr Message<RegistrationReply(QDRegistrationInfo, Data, std::optional<Data>, URL,
                                           std::optional<Dictionary>)>
    registerItemInfo{"registerItemInfo:alias:diskImageAlias:bundleURL:installationPlist:completionHandler:"};

inline constexpr Message<void(std::string, Dictionary)> registerExtensionPoint{
    "registerExtensionPoint:withInfo:completionHandler:"};
inline constexpr Message<void(std::string, std::optional<std::string>)> unregisterExtensionPoint{
    "unregisterExtensionPoint:withVersion:completionHandler:"};

}  // namespace messages

// These wait for the daemon, and fail with a status.

Result<RegistrationOutcome> _QDRegisterItemInfo(const QDRegistrationInfo& info, const Data& alias,
                                                const std::optional<Data>& diskImageAlias, const URL& bundleURL,
                                                const Dictionary* installation);
Result<> _QDRegisterExtensionPointClient(const std::string& identifier, const Dictionary& info);
Result<> _QDUnregisterExtensionPointClient(const std::string& identifier, const std::optional<std::string>& version);

}  // namespace quodra
