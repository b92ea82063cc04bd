// The daemon's side of a registration that a client asks for. A writer, as in Database/QDDatabase.h.
#pragma once

#include <quodra/Info/Reading/RegistrationData.h>
#include <quodra/Info/RegistrationInfo.h>

namespace quodra {

inline constexpr std::string_view kApplicationRegisteredNotification = "com.zorvel.Quodra.applicationRegistered";

struct RegisteredItem {
  RegistrationOutcome outcome;
  std::optional<std::string> bundleIdentifier{};  // Only of a bundle: not of a plug-in or a library.
};

// Registers and commits, under the dirty sentinel, and has a bundle announced. The caller asks for the save.
// ServerCommunication for a request of another version.
Result<RegisteredItem> _QDServer_RegisterItemInfo(const QDRegistrationInfo& info, ByteView alias,
                                                  const std::optional<RegistrationData>& data,
                                                  const Dictionary* installation);

}  // namespace quodra
