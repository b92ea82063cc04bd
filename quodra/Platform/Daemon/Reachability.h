// Says, in the caller's log, why a daemon's service could not be reached: the code of a failed call names neither the
// daemon nor the device root where the process looked. Any thread.
#pragma once

#include <sys/socket.h>

#include <string_view>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Log/Log.h>

namespace quodra {

// Once per service and process, at the first failure: one line naming `daemon` and the root, unless the service
// answers by now, in which case the caller was only refused and this says nothing.
QD_EXPORT void explainUnreachableService(const Log& log, std::string_view daemon, std::string_view serviceName,
                                         int socketType = SOCK_STREAM);

}  // namespace quodra
