// The file copier: copies or moves a file or a tree into a folder for a client, reading only what the client's user
// (or the user for whom a trusted client asks) may read, and reports how that ended on a port of the client's.
#pragma once

#include <programs/platformd/Service.h>

namespace quodra::platformd {

StartedService startCopierService();

}  // namespace quodra::platformd
