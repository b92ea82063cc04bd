// A bundle's name as the daemon gives it, since a client's sandbox may hide the bundle. Any thread.
#pragma once

#include <quodra/Database/Bundles/LocalizedNameLookup.h>
#include <quodra/Workspace/ValidationToken.h>

namespace quodra {

// Blocks until the daemon has answered. An unsandboxed process that cannot reach it reads the bundle itself.
std::optional<std::string> _QDGetLocalizedName(const LocalizedNameRequest& request,
                                               const std::optional<_QDBundleIDValidationToken>& token);

}  // namespace quodra
