// The system-configuration preferences and the hardware registry: property lists under the device root, read at each
// call. Any thread.
//
// A set of system-configuration preferences "<name>" is /Library/Preferences/SystemConfiguration/<name>.plist, a
// dictionary read by paths such as "/System/Network/Homereach". The hardware registry is
// /System/Library/Device/HardwareRegistry.plist: a dictionary from a service class to an array of the property
// dictionaries of its services.
#pragma once

#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr std::string_view kSystemConfigurationDirectory = "/Library/Preferences/SystemConfiguration";
inline constexpr std::string_view kHardwareRegistryPath = "/System/Library/Device/HardwareRegistry.plist";

// Absent when the set, or anything along the path, is missing.
Value systemConfigurationValue(std::string_view preferencesName, std::string_view path);

// The services of a class, in order; an empty array when there are none. Fails when the registry cannot be read.
Result<Array> hardwareServices(std::string_view serviceClass);

}  // namespace quodra
