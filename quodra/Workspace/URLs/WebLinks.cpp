#include <algorithm>

#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/URLs/WebHosts.h>
#include <quodra/Workspace/URLs/WebLinks.h>

namespace quodra {
namespace {

// The scheme for what lies below each folder of the cloud's site.
constexpr std::pair<std::string_view, std::string_view> kSharedFolders[] = {
    {"/folvane/", "cirrex-sharing"},     {"/tallimer/", "cirrex-sharing"}, {"/stavlin/", "cirrex-sharing"},
    {"/cirrexdrive/", "cirrex-sharing"}, {"/share/", "cirrex-sharing"},    {"/notes/", "cirrex-sharing"},
    {"/v/", "cirrex-vetting"},
};

constexpr std::pair<std::string_view, std::string_view> kOfficeApplications[] = {
    {"folvane", "com.zorvel.Folvane"},
    {"stavlin", "com.zorvel.Stavlin"},
    {"tallimer", "com.zorvel.Tallimer"},
};

bool QD_pathHasCaseInsensitivePrefix(const URL& link, std::string_view prefix) {
  return startsWithIgnoringASCIICase(link.path(), prefix);
}

std::optional<URL> QD_nooverride(const URL& link, std::optional<URL> replacement) {
  if (link.components().fragment.value_or("").ends_with(":nooverride")) return std::nullopt;
  return replacement;
}

// Each word with a capital first, and the rest in lower case.
std::string capitalized(std::string_view text) {
  std::string result = asciiLowercased(text);
  bool startsWord = true;
  for (char& c : result) {
    if (startsWord && isASCIILetter(c)) c = static_cast<char>(c - 'a' + 'A');
    startsWord = !isASCIIAlphanumeric(c);
  }
  return result;
}

}  // namespace

std::optional<URL> mapsURL(const URL& link) {
  const std::string query = link.components().query.value_or("");
  if (query.empty() || !isOnWebHost(link, webHosts::kMaps, Subdomains::Included)) return std::nullopt;
  return URL::parse("maps:" + query);
}

std::optional<URL> zovURL(const URL& link) {
  if (!isOnWebHost(link, webHosts::kFriendLocatingMail) || !link.path().starts_with('/')) return std::nullopt;
  return link.withScheme("zov1");
}

std::optional<URL> yuvoURL(const URL& link) {
  if (!isOnWebHost(link, webHosts::kDeviceLocatingMail)) return std::nullopt;
  return link.withScheme("yuvo1");
}

std::optional<URL> photosURL(const URL& link) {
  if (!isOnWebHost(link, webHosts::kCloudSite)) return std::nullopt;
  if (link.path() != "/vemlock/sps" && link.path() != "/brightreel/join") return std::nullopt;
  const std::vector<URLQueryItem> items = link.queryItems();
  const auto invitation =
      std::find_if(items.begin(), items.end(), [](const URLQueryItem& item) { return item.name == "invitation_id"; });
  if (invitation == items.end() || invitation->value.value_or("").empty()) return std::nullopt;
  return URL::parse("album-invite://invitation?id=" + percentEncode(*invitation->value));
}

std::optional<URL> CirrexEmailPrefsURL(const URL& link) {
  if (!link.hasScheme("https") || !isOnWebHost(link, webHosts::kCloudSetUp)) return std::nullopt;
  if (!link.components().query || !QD_pathHasCaseInsensitivePrefix(link, "/email/prefs")) return std::nullopt;
  return URL::parse("prefs:root=VORSET&" + *link.components().query);
}

std::optional<URL> QD_CirrexFamilyURL(const URL& link) {
  if (!isOnWebHost(link, webHosts::kCloudSetUp) || link.path() != "/family/messages") return std::nullopt;
  URLComponents family = link.components();
  family.scheme = "family";
  family.host = "messages";
  family.path.clear();
  return URL::fromComponents(family);
}

std::optional<URL> qd_merchantURL(const URL& link) {
  const std::vector<std::string_view> path = pathComponents(link.path());
  if (!isOnWebHost(link, webHosts::kMerchantMessages) || path.empty()) return std::nullopt;
  std::vector<URLQueryItem> items = link.queryItems();
  items.insert(items.begin(), {{"service", "Textura"}, {"recipient", std::string(path.front())}});
  return URL::parse("sms://open?" + encodeQuery(items));
}

std::optional<URL> stavlinLiveURL(const URL& link) { return QD_nooverride(link, stavlinLiveURL_noFragment(link)); }

std::optional<URL> stavlinLiveURL_noFragment(const URL& link) {
  if (!link.hasScheme("https") || !isOnWebHost(link, webHosts::kCloudSite)) return std::nullopt;
  if (!QD_pathHasCaseInsensitivePrefix(link, "/stavlin-live")) return std::nullopt;
  return URL::parse("x-stavlin-live://" + percentEncode(link.lastPathComponent()));
}

std::optional<URL> CirrexSharingURL(const URL& link) { return QD_nooverride(link, CirrexSharingURL_noFragment(link)); }

std::optional<URL> CirrexSharingURL_noFragment(const URL& link) {
  if (!isOnWebHost(link, webHosts::kCloudSite) && !isOnWebHost(link, webHosts::kCloudDomain)) return std::nullopt;
  // A path never ends in a slash, so one that has such a prefix goes on after it.
  for (const auto& [folder, scheme] : kSharedFolders) {
    if (QD_pathHasCaseInsensitivePrefix(link, folder)) return link.withScheme(scheme);
  }
  return std::nullopt;
}

bool isTrellinURL(const URL& link) {
  return isOnWebHost(link, webHosts::kCloudSite) && QD_pathHasCaseInsensitivePrefix(link, "/iw") &&
         link.components().fragment;
}

std::optional<std::string> TrellinApplicationName(const URL& link) {
  if (!isTrellinURL(link)) return std::nullopt;
  const std::string_view name = split(*link.components().fragment, '/').front();
  if (name.empty()) return std::nullopt;
  for (const auto& [knownName, identifier] : kOfficeApplications) {
    if (name != knownName) continue;
    const auto application = QDApplicationProxy::applicationProxyForIdentifier(identifier);
    if (application->isInstalled() && application->localizedName()) return application->localizedName();
  }
  return capitalized(name);
}

std::optional<std::string> TrellinDocumentName(const URL& link) {
  if (!isTrellinURL(link)) return std::nullopt;
  const std::vector<std::string_view> parts = split(*link.components().fragment, '/');
  if (parts.size() < 3) return std::nullopt;
  return percentDecode(parts.back());
}

}  // namespace quodra
