// Some web links are better opened in an application than in a browser. Any thread may ask.
#pragma once

#include <quodra/Platform/Values/URL.h>

namespace quodra {

// In the daemon. What the first rule that knows the link makes of it, if an application can open that; otherwise
// nothing. A URL that is not of the web is its own override.
std::optional<URL> _QDServer_GetURLOverrideForURL(const URL& url);

// In any process. The URL itself when it has no override or the daemon does not answer.
URL _QDCopyURLOverrideForURL(const URL& url);

}  // namespace quodra
