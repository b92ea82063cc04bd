#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/SystemConfiguration.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {

Value systemConfigurationValue(std::string_view preferencesName, std::string_view path) {
  if (!isSinglePathComponent(preferencesName)) return {};
  const std::string file =
      devicePath(appendingPathComponent(kSystemConfigurationDirectory, std::string(preferencesName) + ".plist"));
  auto root = readPropertyListFile(file);
  if (!root) return {};
  Value value = std::move(*root);
  for (std::string_view component : split(path, '/')) {
    if (component.empty()) continue;
    Value inner = value[component];
    value = std::move(inner);
  }
  return value;
}

Result<Array> hardwareServices(std::string_view serviceClass) {
  const Value registry = QD_TRY(readPropertyListFile(devicePath(kHardwareRegistryPath)));
  if (!registry.dictionary()) return fail(PlatformError::PropertyListCorrupt);
  Array services;
  for (const Value& service : registry[serviceClass].elements()) {
    if (service.dictionary()) services.push_back(service);
  }
  return services;
}

}  // namespace quodra
