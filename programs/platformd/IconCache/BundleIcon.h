// Finds a bundle's icon from its icons dictionary. Any thread.
#pragma once

#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra::platformd {

bool hasAlternateIcon(const Dictionary& icons, std::string_view name);

// The contents of the first file of the preferred alternate icon, or else of the primary one, that lies inside the
// resource folder and that the peer may read.
Result<Bytes> readBundleIcon(const ProcessIdentity& peer, const std::string& resourceFolder, const Dictionary& icons,
                             const std::optional<std::string>& preferredName);

}  // namespace quodra::platformd
