// What the device is (its facts) and how its owner has set it up (its settings): two property lists under the device
// root, read at each call. A missing or unreadable file answers nothing. Any thread may call anything here.
#pragma once

#include <string_view>

#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr std::string_view kDeviceFactsPath = "/System/Library/Device/Facts.plist";
inline constexpr std::string_view kDeviceSettingsPath = "/etc/Settings.plist";

inline constexpr std::string_view kProductVersionFact = "ProductVersion";
inline constexpr std::string_view kBuildVersionFact = "BuildVersion";
inline constexpr std::string_view kInternalBuildFact = "InternalBuild";
inline constexpr std::string_view kHardwareModelFact = "HWModelStr";
inline constexpr std::string_view kProductTypeFact = "ProductType";
inline constexpr std::string_view kEnclosureColorFact = "DeviceEnclosureRGBColor";
inline constexpr std::string_view kWideGamutDisplayFact = "WideGamutDisplay";

// Absent for a key that the device does not answer. Capabilities are boolean facts under their own names.
Value deviceFact(std::string_view key);

Value deviceSetting(std::string_view key);

}  // namespace quodra
