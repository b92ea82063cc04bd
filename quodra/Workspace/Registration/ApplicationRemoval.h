// Unregistering an application by its identifier. A client has the daemon make the change; in the daemon this is a
// writer, as in Database/QDDatabase.h.
#pragma once

#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Workspace/ObserverNotification.h>

namespace quodra {

enum class PlaceholdersOnly : bool { No, Yes };

struct ApplicationRemoval {
  Result<> result{};  // The first failure. To find nothing is none.
  // What fits the removal that was tried, also when it failed.
  ObserverNotification notification = ObserverNotification::None;
};

// Removes the placeholder and the installed application or VPN plug-in, and drops their cached icons. PlaceholdersOnly
// spares the application only if there is a placeholder to remove in its stead.
ApplicationRemoval _QDUnregisterAppWithBundleID(const std::string& identifier, PlaceholdersOnly placeholdersOnly);

}  // namespace quodra
