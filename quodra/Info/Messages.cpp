#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Info/Messages.h>

namespace quodra {

Result<RegistrationOutcome> _QDRegisterItemInfo(const QDRegistrationInfo& info, const Data& alias,
                                                const std::optional<Data>& diskImageAlias, const URL& bundleURL,
                                                const Dictionary* installation) {
  auto [unit, nestedApplications, childItemsTrusted] =
      QD_TRY(withStatusError(_QDDModifyService.call(messages::registerItemInfo, info, alias, diskImageAlias, bundleURL,
                                                    installation ? std::optional(*installation) : std::nullopt)));
  return RegistrationOutcome{unit, std::move(nestedApplications), childItemsTrusted};
}

Result<> _QDRegisterExtensionPointClient(const std::string& identifier, const Dictionary& info) {
  return withStatusError(_QDDModifyService.call(messages::registerExtensionPoint, identifier, info));
}

Result<> _QDUnregisterExtensionPointClient(const std::string& identifier, const std::optional<std::string>& version) {
  return withStatusError(_QDDModifyService.call(messages::unregisterExtensionPoint, identifier, version));
}

}  // namespace quodra
