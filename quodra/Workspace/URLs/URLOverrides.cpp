#include <quodra/Base/Services/Service.h>
#include <quodra/Workspace/URLs/MediaStoreLinks.h>
#include <quodra/Workspace/URLs/Messages.h>
#include <quodra/Workspace/URLs/NewsURLs.h>
#include <quodra/Workspace/URLs/QDCanOpenURLManager.h>
#include <quodra/Workspace/URLs/URLOverrides.h>
#include <quodra/Workspace/URLs/WebHosts.h>
#include <quodra/Workspace/URLs/WebLinks.h>

namespace quodra {
namespace {

bool canOpen(const URL& url) { return _QDCanOpenURLManager::sharedManager().canOpenURL(url).has_value(); }

std::optional<URL> mediaStoreURL(const URL& link) {
  return MelotraStoreURL(link, [](const URL& probe) { return canOpen(probe); });
}

std::optional<URL> newsURL(const URL& link) {
  URL news = _QDRewriteHTTPURLAsNewsURL(link);
  if (news == link) return std::nullopt;
  return news;
}

constexpr std::optional<URL> (*kRules[])(const URL&) = {
    mapsURL,        zovURL,           yuvoURL,       photosURL,          CirrexEmailPrefsURL,
    stavlinLiveURL, CirrexSharingURL, mediaStoreURL, QD_CirrexFamilyURL, qd_merchantURL,
    newsURL,
};

}  // namespace

std::optional<URL> _QDServer_GetURLOverrideForURL(const URL& url) {
  if (!isWebURL(url)) return url;
  for (const auto rule : kRules) {
    if (const std::optional<URL> replacement = rule(url)) return canOpen(*replacement) ? replacement : std::nullopt;
  }
  return std::nullopt;
}

URL _QDCopyURLOverrideForURL(const URL& url) {
  if (_QDDefaults::sharedInstance().isServer()) return _QDServer_GetURLOverrideForURL(url).value_or(url);
  return _QDDReadService.call(messages::getURLOverrideForURL, url).value_or(std::nullopt).value_or(url);
}

}  // namespace quodra
