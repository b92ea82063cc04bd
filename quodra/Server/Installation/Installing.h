// An installation, once it is admitted: the installer does the file work, what it reports is registered, and the
// observers are told. It runs on an install queue.
#pragma once

#include <quodra/Platform/Values/URL.h>
#include <quodra/Server/Installation/InstallRequest.h>

namespace quodra {

// Answers the applications, last first, and then the VPN plug-ins. When one cannot be registered the others stay.
Result<BundleIdentifiers> performInstall(InstallRequest& request, const URL& package);

}  // namespace quodra
