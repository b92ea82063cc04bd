// A system application may have a removal service: a program that clears away what the application keeps outside its
// containers, just before it is uninstalled. The service is started with a socket as descriptor 3, and is ended as
// soon as it has answered the one request. A service's whole main():
//
//   return serveAppRemoval([]() -> Result<> { return forgetAccounts(); });
#pragma once

#include <functional>
#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

// Returns the exit status, once the daemon has hung up.
QD_EXPORT int serveAppRemoval(std::function<Result<>()> removeApp);

// Starts the service and waits for its answer. Its process is gone by the time this returns. Any thread.
QD_EXPORT Result<> runRemovalService(const std::string& executable, Seconds timeout);

}  // namespace quodra
