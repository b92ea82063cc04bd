// The workspace's questions about URLs.

#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/URLs/Messages.h>
#include <quodra/Workspace/URLs/QDCanOpenURLManager.h>
#include <quodra/Workspace/URLs/URLOverrides.h>
#include <quodra/Workspace/URLs/WebHosts.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

std::vector<std::string> noLongerListed(std::string_view operation) {
  QD_LOG_ERROR(kDefaultLog, "Process %{public}s is using -%{public}s, which is no longer functional.", processName(),
               operation);
  return {};
}

}  // namespace

ApplicationProxies QDApplicationWorkspace::applicationsAvailableForOpeningURL(const URL& url, LegacySPI legacy) const {
  if (url.isFileURL()) return {};
  const SharedQuery query = _QDCanOpenURLManager::queryForApplicationsAvailableForOpeningURL(url);
  query->setLegacy(legacy == LegacySPI::Yes);
  return resultsOfQuery<QDApplicationProxy>(query).value_or(ApplicationProxies());
}

Result<> QDApplicationWorkspace::isApplicationAvailableToOpenURL(const URL& url, PrivateSchemes privateSchemes) const {
  if (!url.scheme()) return fail(WorkspaceError::InvalidURL, "Invalid input URL");
  const bool includesPrivate = privateSchemes == PrivateSchemes::Included;
  if (!_QDDefaults::sharedInstance().isServer())
    return _QDDOpenService.call(messages::canOpenURL, url, true, includesPrivate);
  return _QDCanOpenURLManager::sharedManager().canOpenURL(url, includesPrivate ? kAllSchemeKinds : SchemeKind::Public);
}

URL QDApplicationWorkspace::URLOverrideForURL(const URL& url) const {
  return isWebURL(url) ? _QDCopyURLOverrideForURL(url) : url;
}

std::shared_ptr<QDApplicationProxy> QDApplicationWorkspace::applicationForOpeningResource(const URL& url) const {
  const ApplicationProxies applications = applicationsAvailableForOpeningURL(url, LegacySPI::Yes);
  return applications.empty() ? nullptr : applications.front();
}

ApplicationProxies QDApplicationWorkspace::applicationsAvailableForHandlingURLScheme(std::string_view scheme) const {
  const std::optional<URL> url = URL::parse(std::string(scheme) + "://");
  return url ? applicationsAvailableForOpeningURL(*url, LegacySPI::Yes) : ApplicationProxies();
}

std::vector<std::string> QDApplicationWorkspace::publicURLSchemes() const { return noLongerListed("publicURLSchemes"); }

std::vector<std::string> QDApplicationWorkspace::privateURLSchemes() const {
  return noLongerListed("privateURLSchemes");
}

}  // namespace quodra
