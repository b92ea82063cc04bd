// The daemon is a client of its own services too, and is judged by its profile like any other. For start-up.
#pragma once

#include <quodra/Platform/Core/Error.h>

namespace quodra {

// Adds the rights that the daemon uses on itself to the profile of its executable.
Result<> writeOwnProfile();

}  // namespace quodra
