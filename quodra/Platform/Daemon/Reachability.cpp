/*
 * Tries the service once more after a caller's failure, and logs the reason that this second
 * attempt gives.
 */
#include <mutex>
#include <set>
#include <string>

#include <quodra/Platform/Daemon/Reachability.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Messages/ServiceSocket.h>

namespace quodra {

void explainUnreachableService(const Log& log, std::string_view daemon, std::string_view serviceName, int socketType) {
  // Both objects are allocated and never destroyed, so threads that still run while the process
  // exits can use them.
  static auto& mutex = *new std::mutex;
  static auto& explained = *new std::set<std::string, std::less<>>;
  {
    const std::lock_guard lock(mutex);
    // The name is entered before the probe, so of several threads failing at once only one goes
    // on. The lock is released before connecting, which keeps a slow connection from holding up
    // callers for other services.
    if (!explained.emplace(serviceName).second) return;
  }
  const Result<FileDescriptor> probe = ServiceSocket::connect(serviceName, socketType);
  if (probe) return;
  if (probe.is(Errno::NoSuchFile) || probe.is(Errno::IO)) {
    QD_LOG_ERROR(log,
                 "Quodra: %{public}@ is not running on the device at %{public}@: nothing answers for its service "
                 "%{public}@. Start %{public}@ there, or set QD_ROOT to the root of a device where it runs.",
                 daemon, deviceRoot(), serviceName, daemon);
  } else {
    QD_LOG_ERROR(log,
                 "Quodra: cannot reach the service %{public}@ of %{public}@ on the device at %{public}@: %{public}@",
                 serviceName, daemon, deviceRoot(), probe.error());
  }
}

}  // namespace quodra
