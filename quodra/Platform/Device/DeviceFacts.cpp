/*
 * Looks up single keys in two property lists beneath the device root, keeping nothing between
 * calls.
 */
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra {
namespace {

Value valueInFile(std::string_view path, std::string_view key) {
  const auto dictionary = readDictionaryFile(devicePath(path));
  // A file that gives no dictionary yields an empty Value, so callers need no separate error path.
  return dictionary ? (*dictionary)[key] : Value();
}

}  // namespace

Value deviceFact(std::string_view key) { return valueInFile(kDeviceFactsPath, key); }

Value deviceSetting(std::string_view key) { return valueInFile(kDeviceSettingsPath, key); }

}  // namespace quodra
