#include <cstdlib>

#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {

Dictionary activityContinuationAction(const std::map<ActivitySetting, Value>& settings) {
  Dictionary byKey;
  for (const auto& [setting, value] : settings) byKey.set(std::to_string(static_cast<unsigned>(setting)), value);
  return {{kLaunchActionKind, kActivityContinuationAction}, {kLaunchActionSettings, std::move(byKey)}};
}

Value launchOptionsForFile(const Value& options) {
  if (const URL* url = options.url()) return url->string();
  if (const UUID* uuid = options.uuid()) return uuid->string();
  if (const Dictionary* dictionary = options.dictionary()) {
    Dictionary converted;
    for (const auto& [key, value] : *dictionary) converted.set(key, launchOptionsForFile(value));
    return converted;
  }
  if (options.array() || options.is(Value::Kind::Set)) {
    Array converted;
    for (const Value& element : options.elements()) converted.push_back(launchOptionsForFile(element));
    return converted;
  }
  return options;
}

Result<Dictionary> readLaunchOptions() {
  const char* path = std::getenv(std::string(kLaunchOptionsVariable).c_str());
  if (!path || !*path) return Dictionary();
  return readDictionaryFile(path);
}

}  // namespace quodra
