// The URLs of audio plug-ins go to the device's audio system, not to an application. Any thread.
#pragma once

#include <quodra/Platform/Values/URL.h>

namespace quodra {

// The setting with the path, on the device, of the program that takes them.
inline constexpr std::string_view kAudioURLOpenerSetting = "AudioURLOpener";

// Starts that program with the URL as its one argument, and does not wait for it. A failure is logged.
void _QDAudioPluginURLOpen(const URL& url);

}  // namespace quodra
