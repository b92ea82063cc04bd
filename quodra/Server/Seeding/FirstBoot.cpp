#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Server/Seeding/FirstBoot.h>

namespace quodra {
namespace {

constexpr std::string_view kMarkerName = "qdd.firstboot_check";

std::string markerPath() { return devicePath("/var/run/").append(kMarkerName); }

}  // namespace

bool _QDShouldPopulateSandboxContainerMap() {
  return !_QDDefaults::sharedInstance().isInSyncBubble() && !fileExists(markerPath());
}

void _QDSetSandboxContainerMapComplete() {
  const Result<FileDescriptor> marker = createFile(markerPath(), S_IRUSR);
  if (marker || marker.is(Errno::Exists)) return;
  QD_LOG_ERROR(kDefaultLog, "Quodra: Failed to create semaphore %s for first boot marker. Error = %d", kMarkerName,
               marker.error().code());
}

}  // namespace quodra
