// The registry's daemon. For the main thread of a process that has not used the library yet.
#pragma once

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// Loads or seeds the database and serves clients. It ends the process with status 0, everything saved, when it is asked
// to stop and when the user's languages change; whoever started it should start it again after the latter. It returns
// only when it cannot start, with a status for main().
QD_EXPORT int _QDServerMain();

}  // namespace quodra
