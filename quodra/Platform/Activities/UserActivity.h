// Something the user was doing in one application that another may continue. A value; any thread.
#pragma once

#include <optional>
#include <string>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

class QD_EXPORT UserActivity {
 public:
  // What the activity is underneath: who declared its type, and the type.
  struct Underlying {
    std::string teamIdentifier;
    std::string typeIdentifier;
    bool operator==(const Underlying&) const = default;
  };

  UserActivity(UUID uniqueIdentifier, std::string activityType, std::optional<Underlying> underlying,
               Dictionary userInfo = {})
      : _uniqueIdentifier(uniqueIdentifier),
        _activityType(std::move(activityType)),
        _underlying(std::move(underlying)),
        _userInfo(std::move(userInfo)) {}

  const UUID& uniqueIdentifier() const { return _uniqueIdentifier; }
  const std::string& activityType() const { return _activityType; }
  const std::optional<Underlying>& underlyingActivity() const { return _underlying; }
  const Dictionary& userInfo() const { return _userInfo; }

  // The application that is to continue the activity, when the activity itself names one.
  const std::optional<std::string>& matchingBundleIdentifier() const { return _matchingBundleIdentifier; }
  void setMatchingBundleIdentifier(std::optional<std::string> identifier) {
    _matchingBundleIdentifier = std::move(identifier);
  }

  // A binary property list of everything above, which fromData() reads back.
  Result<Bytes> serializedData() const;
  static Result<UserActivity> fromData(ByteView data);

  bool operator==(const UserActivity&) const = default;

 private:
  UUID _uniqueIdentifier;
  std::string _activityType;
  std::optional<Underlying> _underlying;
  Dictionary _userInfo;
  std::optional<std::string> _matchingBundleIdentifier;
};

}  // namespace quodra
