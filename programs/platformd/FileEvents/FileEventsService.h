// The file-system events service: tells the streams of its clients what changes under the paths that they watch.
#pragma once

#include <programs/platformd/Service.h>

namespace quodra::platformd {

StartedService startFileEventsService();

}  // namespace quodra::platformd
