// The preferences store: small named values for each application and user, in property lists under the device root.
// Every read sees the latest write of any process. Any thread may call anything here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr std::string_view kLanguagesPreference = "ZorvelLanguages";

// A switch as people write it: a boolean, a number, or one of the texts "YES", "NO", "true", "false", "1" and "0".
std::optional<bool> booleanReading(const Value& value);

// Names one set of preferences.
class Preferences {
 public:
  enum class User {
    Current,  // the effective user, in their private folder
    Device,   // the user "device", whose preferences everybody reads and the root's owner writes
  };

  static Preferences ofApplication(std::string identifier, User user = User::Current);
  static Preferences ofAnyApplication(User user = User::Current);

  // By the main bundle's identifier, or the process's name when it has none.
  static Preferences ofCurrentApplication();

  // The value in this very set; absent when there is none.
  Value value(std::string_view key) const;

  // The first value found in this set, the user's for any application, and the same two of the device.
  Value effectiveValue(std::string_view key) const;

  // The booleanReading() of the effective value.
  std::optional<bool> boolean(std::string_view key) const;

  // An absent value removes the key. A file that exists but cannot be read is left alone, and is an error.
  Result<> setValue(std::string_view key, const Value& value) const;

 private:
  Preferences(std::string application, User user) : _application(std::move(application)), _user(user) {}

  std::string _application;
  User _user;
};

// The user's languages, else the device's, best first. Never empty.
std::vector<std::string> preferredLanguages();

}  // namespace quodra
