// platformd hosts the services that the registry expects a device to have and that Linux lacks.
#include <cstdlib>
#include <string_view>
#include <vector>

#include <programs/CommandLine.h>
#include <programs/platformd/Copier/CopierService.h>
#include <programs/platformd/FileEvents/FileEventsService.h>
#include <programs/platformd/IconCache/IconCacheService.h>
#include <programs/platformd/MemoryPressure/MemoryPressureService.h>
#include <programs/platformd/Notifications/NotificationService.h>
#include <programs/platformd/Progress/ProgressService.h>
#include <programs/platformd/UserFolders/UserFolderService.h>
#include <quodra/Platform/Daemon/DaemonLifetime.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Messages/Transaction.h>

namespace quodra::platformd {
namespace {

struct Module {
  // Used only to name the service in the log when its start fails.
  std::string_view name;
  StartedService (*start)();
};

// Started from the top and stopped from the bottom, so that a service may use those above it.
constexpr Module kModules[] = {
    {"notifications", startNotificationService}, {"memory pressure", startMemoryPressureService},
    {"progress", startProgressService},          {"file-system events", startFileEventsService},
    {"icon cache", startIconCacheService},       {"file copier", startCopierService},
    {"user folders", startUserFolderService},
};

// How long work in hand may delay a stop.
constexpr Seconds kGracePeriod{5};

// Appends each service as it starts and ends at the first failure. Those started before stay in
// `services` for the caller to stop: if the icon cache, the fifth row, failed, the four above it
// would still be running.
bool startServices(std::vector<std::unique_ptr<Service>>& services) {
  for (const Module& module : kModules) {
    StartedService service = module.start();
    if (!service) {
      QD_LOG_ERROR(kPlatformLog, "Could not start the %@ service: %@", module.name,
                   service.error().localizedDescription());
      return false;
    }
    services.push_back(std::move(*service));
  }
  return true;
}

int run() {
  // Declared first, so that it outlives the vector of services.
  DaemonLifetime lifetime;
  Result<> prepared = requireDeviceRoot();
  // Reached only when the root is there to prepare; `prepared` keeps the first error for the one
  // log line below.
  if (prepared) prepared = prepareDeviceRoot();
  if (!prepared) {
    QD_LOG_ERROR(kPlatformLog, "Could not prepare %@: %@", deviceRoot(), prepared.error().localizedDescription());
    return EXIT_FAILURE;
  }

  // Emptied by hand from the back, since a vector's destructor promises no order for its elements.
  std::vector<std::unique_ptr<Service>> services;
  // A failure is remembered rather than returned at once, because the services that did start need
  // the same orderly stop.
  const bool started = startServices(services);
  if (started) {
    lifetime.runUntilAskedToStop();
    // Waits while the services are still up, since the work in hand may need them. Running out of
    // time is logged but does not change the exit status.
    if (!Transaction::waitUntilAllClosed(kGracePeriod)) QD_LOG_ERROR(kPlatformLog, "Stopping with work unfinished.");
  }
  while (!services.empty()) services.pop_back();
  return started ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace
}  // namespace quodra::platformd

int main(int argc, char** argv) {
  // A value here is the exit status of a command line that is already dealt with, and no service
  // is started.
  if (const auto answered = quodra::programs::answerCommandLine(
          argc, argv, "platformd", "Runs the device services that the application registry needs."))
    return *answered;
  return quodra::platformd::run();
}
