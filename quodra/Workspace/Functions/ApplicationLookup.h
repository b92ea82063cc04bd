// Plain functions that find the application for a MIME type, a URL, or a creator, identifier or name, as a file URL.
// Any thread may call these; each opens a context of its own.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <quodra/Base/Text/OSType.h>
#include <quodra/Database/Records/Roles.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

// The application that handles the MIME type alone in one of `roles`.
Result<URL> QDCopyApplicationForMIMEType(std::string_view mimeType, Roles roles);

// For a URL of another scheme the scheme's handler; for a file, its handler, or an application itself unless a shell
// is asked for and one is bound to it. NoRecord when the claim that was found delegates to an application that is
// missing or may not be launched.
Result<URL> QDGetApplicationForURL(const URL& url, Roles roles);

// BadParameter without a name, an identifier or a creator other than 0 and "????".
Result<URL> QDFindApplicationForInfo(OSType creator, std::optional<std::string_view> bundleIdentifier,
                                     std::optional<std::string_view> name);

// Never anything: see _QDCopyApplicationURLsForItemURL.
std::optional<std::vector<URL>> QDCopyApplicationURLsForURL(const URL& url, Roles roles);

}  // namespace quodra
