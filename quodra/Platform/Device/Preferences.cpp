#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Files/FileLock.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

using User = Preferences::User;

constexpr std::string_view kAnyApplication = "AnyApplication";
constexpr std::string_view kUserPreferences = "Library/Preferences";
constexpr std::string_view kDevicePreferences = "/var/device/Library/Preferences";

constexpr std::pair<std::string_view, bool> kBooleanTexts[] = {
    {"YES", true}, {"true", true}, {"1", true}, {"NO", false}, {"false", false}, {"0", false},
};

Result<std::string> directoryForReading(User user) {
  if (user == User::Device) return devicePath(kDevicePreferences);
  return appendingPathComponent(QD_TRY(existingUserDirectory()), kUserPreferences);
}

Result<std::string> directoryForWriting(User user) {
  return user == User::Device ? makeDeviceDirectory(kDevicePreferences) : makeUserDirectory(kUserPreferences);
}

Result<std::string> fileIn(Result<std::string> directory, const std::string& application) {
  if (!isSinglePathComponent(application)) return fail(Errno::InvalidArgument);
  return appendingPathComponent(QD_TRY(std::move(directory)), application + ".plist");
}

}  // namespace

std::optional<bool> booleanReading(const Value& value) {
  for (const auto& [text, meaning] : kBooleanTexts) {
    if (value.string() && equalIgnoringASCIICase(*value.string(), text)) return meaning;
  }
  return value.boolean();
}

Preferences Preferences::ofApplication(std::string identifier, User user) { return {std::move(identifier), user}; }

Preferences Preferences::ofAnyApplication(User user) { return {std::string(kAnyApplication), user}; }

Preferences Preferences::ofCurrentApplication() {
  return ofApplication(Bundle::main().identifier().value_or(processName()));
}

Value Preferences::value(std::string_view key) const {
  const auto values = fileIn(directoryForReading(_user), _application).and_then(readDictionaryFile);
  return values ? (*values)[key] : Value();
}

Value Preferences::effectiveValue(std::string_view key) const {
  Value found = value(key);
  if (!found.exists() && _application != kAnyApplication) found = ofAnyApplication(_user).value(key);
  if (!found.exists() && _user != User::Device) found = ofApplication(_application, User::Device).effectiveValue(key);
  return found;
}

std::optional<bool> Preferences::boolean(std::string_view key) const { return booleanReading(effectiveValue(key)); }

Result<> Preferences::setValue(std::string_view key, const Value& value) const {
  const std::string path = QD_TRY(fileIn(directoryForWriting(_user), _application));
  const FileLock lock = QD_TRY(FileLock::acquire(path + ".lock"));

  auto stored = readDictionaryFile(path);
  Dictionary values = stored.is(Errno::NoSuchFile) ? Dictionary() : QD_TRY(std::move(stored));
  values.set(key, value);
  return writePropertyListFile(path, std::move(values), PropertyListFormat::XML);
}

std::vector<std::string> preferredLanguages() {
  auto languages = Preferences::ofAnyApplication().effectiveValue(kLanguagesPreference).strings();
  if (languages.empty()) languages.emplace_back("en");
  return languages;
}

}  // namespace quodra
