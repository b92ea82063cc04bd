// Whether the user has unlocked the device since it started. Until then protected files are out of reach. Any thread.
#pragma once

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra {

// A device with a lock makes this file as it starts, and removes it at the first unlock.
inline constexpr std::string_view kAwaitingFirstUnlockPath = "/var/run/AwaitingFirstUnlock";

inline bool deviceUnlockedSinceBoot() { return !fileExists(devicePath(kAwaitingFirstUnlockPath)); }

}  // namespace quodra
