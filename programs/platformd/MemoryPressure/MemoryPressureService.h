// Announces memory pressure when the kernel reports that tasks stall for lack of memory. On a kernel that does not
// offer that to this user, the service starts and stays silent.
#pragma once

#include <programs/platformd/Service.h>

namespace quodra::platformd {

StartedService startMemoryPressureService();

}  // namespace quodra::platformd
