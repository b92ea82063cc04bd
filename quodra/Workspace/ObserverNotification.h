// What the workspace's observers can be told about applications. The numbers cross processes.
#pragma once

#include <cstdint>

namespace quodra {

enum class ObserverNotification : int32_t {
  None = 0,
  InstallsDidStart = 1,
  DidUpdateIcon = 2,
  ProgressChanged = 3,
  WillInstall = 4,
  WillUninstall = 5,
  WillUpdate = 6,  // Observers hear it as WillInstall.
  DidInstall = 7,
  DidUninstall = 8,
  DidUninstallPlaceholder = 9,
  DidRemovePlaceholder = 10,  // The installed application stays, so observers hear it as DidInstall.
  DidFailToInstall = 11,
  DidFailToUninstall = 12,
  IconDidChange = 13,
};

}  // namespace quodra
