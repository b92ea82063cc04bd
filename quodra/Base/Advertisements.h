// Devices that hand activities over to each other advertise them in seven bytes. These functions make such a payload
// from a string, and from a payload the lookup string under which the registry finds it. Peers rely on every bit. Any
// thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Any higher number leaves the digest unmarked.
enum class AdvertisementKind : uint32_t {
  None = 0,
  ActivityType = 1,
  Domain = 2,
  BuiltIn = 3,
  Notification = 4,
  Probe = 5,
};

using AdvertisementPayload = std::array<uint8_t, 7>;

QD_EXPORT inline constexpr std::string_view _QDUserActivityTypeVocali = "com.zorvel.Vocali";
QD_EXPORT inline constexpr std::string_view _QDUserActivityTypeSonquill = "com.zorvel.Sonquill";

// Stands for the team of the system's own bundles.
inline constexpr std::string_view kSystemTeamIdentifier = "0000000000";

// Nothing for a string that is empty or has more than 1023 bytes.
QD_EXPORT std::optional<AdvertisementPayload> _QDCreateHashedBytesForAdvertisingFromString(AdvertisementKind kind,
                                                                                           std::string_view string);

// ---- Reading payloads. Only the first seven bytes count, and fewer are no payload.

QD_EXPORT AdvertisementKind _QDAdvertisementBytesKind(ByteView payload);
// The last byte, or 0.
QD_EXPORT uint8_t _QDDebugAdvertismentValue(ByteView payload);
QD_EXPORT std::optional<std::string> _QDCreateDatabaseLookupStringFromHashedBytesForAdvertising(ByteView payload);
// As memcmp; -1 when either is no payload.
QD_EXPORT int _QDCompareHashedBytesFromAdvertisingStrings(ByteView a, ByteView b);

// ---- What applications advertise. An empty identifier is none.

// The type qualified by its team, unless it is one of the platform's own.
QD_EXPORT std::string _QDCopyAdvertisementStringForTeamIdentifierAndActivityType(std::string_view teamIdentifier,
                                                                                 std::string_view activityType);

// The bundle's notification string and the advertisement strings of the activity types in its information property
// list, each with its lookup string. Sorted and distinct.
QD_EXPORT std::vector<std::string> _QDCopyActivityTypesClaimedHashedAdvertisingStrings(
    std::string_view bundleIdentifier, std::string_view teamIdentifier, const Dictionary& info);

}  // namespace quodra
