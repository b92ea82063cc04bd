// Telling every process when device management has made applications available or unavailable. Their records get new
// sequence numbers, their states are posted, and their plug-ins are posted as registered or unregistered.
#pragma once

#include <quodra/Workspace/Restrictions/ApplicationStateAnnouncer.h>

namespace quodra {

// For the daemon's restrictions manager. It does its work on the access queue.
ApplicationStateAnnouncer& applicationStateAnnouncer();

}  // namespace quodra
