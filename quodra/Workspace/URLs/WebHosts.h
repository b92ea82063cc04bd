// The hosts of the maker's web services, by their role. The device lists them in one file, which is read once. Any
// thread.
#pragma once

#include <quodra/Platform/Values/URL.h>

namespace quodra {

inline constexpr std::string_view kWebHostsPath = "/System/Library/Device/WebHosts.plist";

// The keys of that file. Each has an array of names.
namespace webHosts {

inline constexpr std::string_view kMaps = "Maps";
inline constexpr std::string_view kFriendLocatingMail = "FriendLocatingMail";
inline constexpr std::string_view kDeviceLocatingMail = "DeviceLocatingMail";
inline constexpr std::string_view kCloudSite = "CloudSite";
inline constexpr std::string_view kCloudDomain = "CloudDomain";
inline constexpr std::string_view kCloudSetUp = "CloudSetUp";
inline constexpr std::string_view kMerchantMessages = "MerchantMessages";
inline constexpr std::string_view kNews = "News";

}  // namespace webHosts

inline bool isWebURL(const URL& url) { return url.hasScheme("http") || url.hasScheme("https"); }

enum class Subdomains : bool { Excluded, Included };

// Whether this is a web URL with a host of that role, in any case.
bool isOnWebHost(const URL& url, std::string_view role, Subdomains subdomains = Subdomains::Excluded);

}  // namespace quodra
