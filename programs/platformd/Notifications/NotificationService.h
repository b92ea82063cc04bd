// Passes system and distributed notifications between processes, and keeps the counters that their checks read.
#pragma once

#include <programs/platformd/Service.h>

namespace quodra::platformd {

StartedService startNotificationService();

}  // namespace quodra::platformd
