// What the restrictions manager needs of the daemon: telling every process which applications a change of the
// restrictions has made available or unavailable. The manager has the new values by the time it asks. Calls come one at
// a time, from any thread, and only queue the work.
#pragma once

#include <cstdint>
#include <optional>

#include <quodra/Platform/Device/DeviceManagement.h>

namespace quodra {

inline constexpr std::string_view kApplicationStateChangedNotification = "com.zorvel.Quodra.applicationStateChanged";

class ApplicationStateAnnouncer {
 public:
  virtual void sendApplicationStateChangedNotificationsFor(const IdentifierSet& identifiers) = 0;
  // For the applications whose rating one of the two maximums allows and the other does not.
  virtual void scanForApplicationStateChangesFromRank(std::optional<int64_t> oldMaximum,
                                                      std::optional<int64_t> newMaximum) = 0;
  // For the applications outside an allow-list that has come into force or has been lifted.
  virtual void scanForApplicationStateChangesWithWhitelist(const IdentifierSet& allowed) = 0;

 protected:
  ~ApplicationStateAnnouncer() = default;
};

}  // namespace quodra
