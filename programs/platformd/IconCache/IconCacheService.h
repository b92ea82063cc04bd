// Serves the messages of IconCacheProtocol.h. It never calls the registry, whose writers wait for it.
#pragma once

#include <programs/platformd/Service.h>

namespace quodra::platformd {

StartedService startIconCacheService();

}  // namespace quodra::platformd
