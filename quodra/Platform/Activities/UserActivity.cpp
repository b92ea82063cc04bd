#include <quodra/Platform/Activities/UserActivity.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra {
namespace {

constexpr std::string_view kUniqueIdentifierKey = "UniqueIdentifier";
constexpr std::string_view kActivityTypeKey = "ActivityType";
constexpr std::string_view kTeamIdentifierKey = "TeamIdentifier";
constexpr std::string_view kTypeIdentifierKey = "TypeIdentifier";
constexpr std::string_view kUserInfoKey = "UserInfo";
constexpr std::string_view kMatchingBundleIdentifierKey = "MatchingBundleIdentifier";

}  // namespace

Result<Bytes> UserActivity::serializedData() const {
  Dictionary fields{{kUniqueIdentifierKey, _uniqueIdentifier.string()},
                    {kActivityTypeKey, _activityType},
                    {kUserInfoKey, _userInfo},
                    {kMatchingBundleIdentifierKey, _matchingBundleIdentifier}};
  if (_underlying) {
    fields.set(kTeamIdentifierKey, _underlying->teamIdentifier);
    fields.set(kTypeIdentifierKey, _underlying->typeIdentifier);
  }
  return writePropertyList(fields, PropertyListFormat::Binary);
}

Result<UserActivity> UserActivity::fromData(ByteView data) {
  const Value root = QD_TRY(readPropertyList(data));
  const std::optional<std::string> identifier = root[kUniqueIdentifierKey].copyString();
  const std::optional<UUID> uuid = identifier ? UUID::parse(*identifier) : std::nullopt;
  const std::optional<std::string> type = root[kActivityTypeKey].copyString();
  if (!uuid || !type) return fail(Errno::InvalidArgument, "Not a user activity");

  std::optional<Underlying> underlying;
  const std::optional<std::string> team = root[kTeamIdentifierKey].copyString();
  const std::optional<std::string> typeIdentifier = root[kTypeIdentifierKey].copyString();
  if (team && typeIdentifier) underlying = Underlying{*team, *typeIdentifier};
  const Dictionary* userInfo = root[kUserInfoKey].dictionary();
  UserActivity activity(*uuid, *type, std::move(underlying), userInfo ? *userInfo : Dictionary());
  activity.setMatchingBundleIdentifier(root[kMatchingBundleIdentifierKey].copyString());
  return activity;
}

}  // namespace quodra
