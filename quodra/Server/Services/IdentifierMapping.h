// From bundle identifiers to the UUIDs of their executables and back, and from plug-ins to their applications.
// Readers, as in Database/QDDatabase.h.
#pragma once

#include <map>

#include <quodra/Workspace/DaemonCalls.h>

namespace quodra {

// Plug-ins come before bundles. A bundle is found by its identifier in any case, and paired with the spelling asked
// for.
messages::ExecutableUUIDs findExecutableUUIDs(const QDDatabase& db,
                                              const std::optional<std::set<std::string>>& identifiers,
                                              const std::optional<std::set<UUID>>& uuids);

// A plug-in that is unknown, or lies in no bundle, is left out.
std::map<std::string, std::string> findContainingBundleIdentifiers(const QDDatabase& db,
                                                                   const std::set<std::string>& pluginIdentifiers);

}  // namespace quodra
