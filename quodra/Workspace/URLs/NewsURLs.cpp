#include <quodra/Base/NewsIdentifiers.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Workspace/URLs/NewsURLs.h>
#include <quodra/Workspace/URLs/WebHosts.h>

namespace quodra {
namespace {

struct SchemePair {
  NewsScheme kind;
  std::string_view news;
  std::string_view web;
};

constexpr SchemePair kSchemePairs[] = {
    {NewsScheme::Plain, "zorvelnews", "http"},
    {NewsScheme::Secure, "zorvelnewss", "https"},
};
constexpr std::string_view kFeedScheme = "feed";
constexpr std::string_view kPodcastScheme = "podcast";

const SchemePair* pairWith(std::string_view SchemePair::*side, std::string_view scheme) {
  for (const SchemePair& pair : kSchemePairs) {
    if (equalIgnoringASCIICase(pair.*side, scheme)) return &pair;
  }
  return nullptr;
}

}  // namespace

bool _QDIsNewsAvailable() { return !Restrictions::shared().isApplicationRestricted(kNewsBundleIdentifier, {}); }

NewsScheme _QDNewsClaimsURLScheme(std::string_view scheme) {
  if (const SchemePair* pair = pairWith(&SchemePair::news, scheme)) return pair->kind;
  return equalIgnoringASCIICase(scheme, kFeedScheme) ? NewsScheme::Feed : NewsScheme::None;
}

std::string _QDRewriteNewsURLSchemeAsHTTPURLScheme(std::string_view scheme) {
  const SchemePair* pair = pairWith(&SchemePair::news, scheme);
  return std::string(pair ? pair->web : scheme);
}

std::string _QDRewriteHTTPURLSchemeAsNewsURLScheme(std::string_view scheme) {
  const SchemePair* pair = pairWith(&SchemePair::web, scheme);
  return std::string(pair ? pair->news : scheme);
}

URL _QDRewriteNewsURLAsHTTPURL(const URL& url) {
  if (!url.scheme()) return url;
  return url.withScheme(_QDRewriteNewsURLSchemeAsHTTPURLScheme(*url.scheme())).value_or(url);
}

URL _QDRewriteHTTPURLAsNewsURL(const URL& url) {
  if (!isOnWebHost(url, webHosts::kNews) || !_QDIsNewsAvailable()) return url;
  URLComponents news = url.components();
  news.scheme = _QDRewriteHTTPURLSchemeAsNewsURLScheme(*news.scheme);
  news.userInfo = news.host = news.port = std::nullopt;
  // Without an empty host before it, such a path would itself be read as one.
  if (news.path.starts_with("//")) news.host = "";
  return URL::fromComponents(news).value_or(url);
}

URL _QDRewriteNewsURLAsPodcastsURL(const URL& url) {
  return url.hasScheme(kPodcastScheme) ? url : url.withScheme(kPodcastScheme).value_or(url);
}

}  // namespace quodra
