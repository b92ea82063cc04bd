// What the daemon can be asked to tell the workspace's observers. The numbers cross between processes.
#pragma once

#include <cstdint>

namespace quodra {

enum class ObserverNotification : int32_t {
  None = 0,
  InstallsDidStart = 1,
  InstallsDidUpdateIcon = 2,
  InstallsDidChange = 3,
  WillInstall = 4,
  WillUninstall = 5,
  WillUpgrade = 6,  // Observers hear it as WillInstall.
  DidInstall = 7,
  DidUninstall = 8,
  DidUninstallPlaceholder = 9,
  DidRemoveParallelPlaceholder = 10,  // The application stays, so observers hear that it is installed.
  DidFailToInstall = 11,
  DidFailToUninstall = 12,
  IconDidChange = 13,
};

}  // namespace quodra
