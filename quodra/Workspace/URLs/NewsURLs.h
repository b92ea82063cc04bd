// Rewriting between the news application's URLs, those of the web and those of podcasts. Each function returns its
// argument when that is not one to rewrite, and no scheme's case matters. Any thread.
#pragma once

#include <cstdint>

#include <quodra/Platform/Values/URL.h>

namespace quodra {

enum class NewsScheme : uint8_t { None = 0, Plain = 1, Secure = 2, Feed = 3 };

// Whether device management allows the news application. It need not be installed.
bool _QDIsNewsAvailable();

NewsScheme _QDNewsClaimsURLScheme(std::string_view scheme);

// Feeds have no counterpart on the web.
std::string _QDRewriteNewsURLSchemeAsHTTPURLScheme(std::string_view scheme);
std::string _QDRewriteHTTPURLSchemeAsNewsURLScheme(std::string_view scheme);

URL _QDRewriteNewsURLAsHTTPURL(const URL& url);
// Only a link to a news host, and only while news is available. The result has no host.
URL _QDRewriteHTTPURLAsNewsURL(const URL& url);
URL _QDRewriteNewsURLAsPodcastsURL(const URL& url);

}  // namespace quodra
