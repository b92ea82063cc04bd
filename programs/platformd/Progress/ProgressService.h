// Keeps the progresses that processes publish, and passes them and their changes on to the subscribers.
#pragma once

#include <programs/platformd/Service.h>

namespace quodra::platformd {

StartedService startProgressService();

}  // namespace quodra::platformd
