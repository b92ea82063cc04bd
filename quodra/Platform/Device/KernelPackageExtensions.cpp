#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/KernelPackageExtensions.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kListPath = "/var/run/PackageExtensions.plist";

}  // namespace

Result<> setKernelPackageExtensions(const std::vector<std::string>& extensions) {
  QD_TRY(makeDeviceDirectory(deletingLastPathComponent(kListPath)));
  return writePropertyListFile(devicePath(kListPath), Value::arrayOf(extensions), PropertyListFormat::XML);
}

std::vector<std::string> kernelPackageExtensions() {
  return readPropertyListFile(devicePath(kListPath)).value_or(Value()).strings();
}

}  // namespace quodra
