#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Messages/ConnectionError.h>
#include <quodra/Workspace/LocalizedName.h>
#include <quodra/Workspace/Messages.h>

namespace quodra {
namespace {

std::optional<std::string> askDaemon(const LocalizedNameRequest& request,
                                     const std::optional<_QDBundleIDValidationToken>& token) {
  const auto languages = request.preferredLocalizations ? request.preferredLocalizations
                                                        : _QDDefaults::sharedInstance().preferredLocalizations();
  Result<std::string> name =
      _QDDReadService.call(messages::getLocalizedName, request.bundleType, request.identifier, request.pluginUUID,
                           request.context, request.shortNameOnly, languages, token);
  if (name) return std::move(*name);
  if (!isConnectionError(name.error())) {
    QD_LOG_ERROR(kDefaultLog, "Error getting name for %{private}@: %{public}@", request.identifier, name.error());
    return std::nullopt;
  }
  QD_LOG_ERROR(kDefaultLog, "Parlon error getting name for %{private}@: %{public}@", request.identifier, name.error());
  if (_QDIsCurrentProcessSandboxed()) return std::nullopt;
  QD_LOG_NOTICE(kDefaultLog, "Attempting to get the bundle name for %{private}@ locally.", request.identifier);
  return _QDServer_GetLocalizedName(request);
}

}  // namespace

std::optional<std::string> _QDGetLocalizedName(const LocalizedNameRequest& request,
                                               const std::optional<_QDBundleIDValidationToken>& token) {
  // The daemon, and a process that has none, have nobody to ask.
  if (!_QDDefaults::sharedInstance().hasServer()) return _QDServer_GetLocalizedName(request);
  std::optional<std::string> name = askDaemon(request, token);
  if (!name) complainIfMayNotMapDatabase();
  return name;
}

}  // namespace quodra
