// From the identifiers of the companion phone's applications, which device management uses, to those of this device.
// Any thread. Resolving may wait for the database; a process that may not map it knows only the map.
#pragma once

#include <quodra/Platform/Device/DeviceManagement.h>

namespace quodra {

inline constexpr std::string_view kCompanionApplicationsPath = "/System/Library/Device/CompanionApplications.plist";

// For each of the phone's own applications, an array of the identifiers of its counterparts. It is read once.
const Dictionary& companionApplicationMap();

// What the map says, else the registered application that names this one as its companion, else nothing.
std::vector<std::string> _QDResolveIdentifier(const std::string& identifier);

enum class Unresolved : bool { Drop, Keep };
IdentifierSet _QDResolveIdentifiers(const IdentifierSet& identifiers, Unresolved unresolved = Unresolved::Drop);

}  // namespace quodra
