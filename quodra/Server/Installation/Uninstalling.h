// An uninstallation, once it is admitted: the installer does the file work, what it removed is unregistered, and the
// observers are told. It runs on an install queue.
#pragma once

#include <quodra/Server/Installation/InstallRequest.h>

namespace quodra {

// Answers what was removed. WorkspaceError::NothingToUninstall when the installer found nothing.
Result<BundleIdentifiers> performUninstall(const InstallRequest& request);

}  // namespace quodra
