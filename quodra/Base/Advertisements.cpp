/*
 * Turns strings into advertisement payloads of a fixed size, and payloads into the strings by
 * which the database is searched. The hashed kinds fold a SHA-512 digest and mark their kind in
 * the first byte; built-ins and probes carry a number from a table in a byte of their own. A hash
 * cannot be undone, so its lookup string is a prefix with the payload in hex, whereas a number
 * leads back to the table's string. The last function uses both directions to list what a bundle
 * claims.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <quodra/Base/Advertisements.h>
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr size_t kPayloadSize = std::tuple_size_v<AdvertisementPayload>;
constexpr size_t kLongestString = 1023;

// The top two bits of the first byte tell the hashed kinds apart, and those of kProbeByte the probes.
constexpr uint8_t kMarkMask = 0xC0;
constexpr size_t kProbeByte = 5;
constexpr size_t kValueByte = 6;

struct HashedKind {
  AdvertisementKind kind;
  // Never 0 under kMarkMask: those two bits being clear is what sets the unhashed kinds apart.
  uint8_t mark;
  std::string_view lookupPrefix;
};

constexpr HashedKind kHashedKinds[] = {
    {AdvertisementKind::ActivityType, 0x80, "ua-"},
    {AdvertisementKind::Domain, 0x40, "dns-"},
    {AdvertisementKind::Notification, 0xC0, "pv-"},
};

// A string that is not hashed but has a byte of its own.
struct NumberedString {
  std::string_view string;
  uint8_t number;
  // False for a string that can be advertised but gives no lookup string.
  bool isLookedUp = true;
};

constexpr NumberedString kBuiltIns[] = {
    {_QDUserActivityTypeSonquill, 1},
    {_QDUserActivityTypeVocali, 2},
    {"com.zorvel.fetchsamplepayload", 0xFF, false},
};
// The numbers use only the bits of kMarkMask, because the lookup masks the byte before it searches
// here.
constexpr NumberedString kProbes[] = {
    {"com.zorvel.private.tosselin.ping", 0x80},
    {"com.zorvel.private.tosselin.pong", 0x40},
};

// 0 means that the string is not in the table, so no entry may have that number.
uint8_t numberOf(std::string_view string, std::span<const NumberedString> table) {
  for (const NumberedString& entry : table) {
    if (entry.string == string) return entry.number;
  }
  return 0;
}

std::optional<std::string> stringNumbered(uint8_t number, std::span<const NumberedString> table) {
  for (const NumberedString& entry : table) {
    if (entry.number == number && entry.isLookedUp) return std::string(entry.string);
  }
  return std::nullopt;
}

AdvertisementPayload foldedDigest(std::string_view string) {
  const Digest<64> digest = sha512(asBytes(string));
  AdvertisementPayload fold{};
  // XORs the digest into the payload round after round, so that all 64 bytes count: byte
  // kPayloadSize lands on byte 0 again.
  for (size_t i = 0; i < digest.size(); ++i) fold[i % kPayloadSize] ^= digest[i];
  return fold;
}

std::string createDatabaseStringFromHashedBytes(std::string_view prefix, ByteView payload) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string string(prefix);
  // High digit first: 0xA5 becomes "a5". The mark in the first byte is part of the text.
  for (const uint8_t byte : payload.first(kPayloadSize)) string.append({kDigits[byte >> 4], kDigits[byte & 0xF]});
  return string;
}

// Adds the string and its lookup string together, or neither when the string is empty or too long
// to be advertised.
void appendStringAndHashedBytesOfType(std::vector<std::string>& strings, AdvertisementKind kind, std::string string) {
  const auto payload = _QDCreateHashedBytesForAdvertisingFromString(kind, string);
  auto lookupString = payload ? _QDCreateDatabaseLookupStringFromHashedBytesForAdvertising(*payload) : std::nullopt;
  if (!lookupString) return;
  strings.push_back(std::move(string));
  strings.push_back(std::move(*lookupString));
}

}  // namespace

std::optional<AdvertisementPayload> _QDCreateHashedBytesForAdvertisingFromString(AdvertisementKind kind,
                                                                                 std::string_view string) {
  std::string domain;
  // Domains match whatever their case: "Example.COM" and "example.com" give one payload. `domain`
  // is declared outside because `string` is only a view of it from here on.
  if (kind == AdvertisementKind::Domain) string = domain = lowercased(string);
  if (string.empty() || string.size() > kLongestString) return std::nullopt;

  AdvertisementPayload payload{};
  if (kind == AdvertisementKind::BuiltIn) {
    // An unknown string leaves the payload all zero, which reads back as kind None.
    payload[kValueByte] = numberOf(string, kBuiltIns);
  } else if (kind == AdvertisementKind::Probe) {
    payload[kProbeByte] = numberOf(string, kProbes);
    payload[kValueByte] = static_cast<uint8_t>(std::rand() % 255);  // Only tells one probe from the next.
  } else if (kind != AdvertisementKind::None) {
    payload = foldedDigest(string);
    for (const HashedKind& hashed : kHashedKinds) {
      // Overwrites two bits of the hash: for an activity type, a first byte of 0xE7 becomes 0x27
      // and then 0xA7.
      if (hashed.kind == kind) payload[0] = static_cast<uint8_t>((payload[0] & ~kMarkMask) | hashed.mark);
    }
  }
  return payload;
}

// Undoes the marking: 0xA7 masked is 0x80, an activity type. The hashed kinds are tested first,
// since their other bytes can hold anything, also what looks like a probe.
AdvertisementKind _QDAdvertisementBytesKind(ByteView payload) {
  if (payload.size() < kPayloadSize) return AdvertisementKind::None;
  for (const HashedKind& hashed : kHashedKinds) {
    if (hashed.mark == (payload[0] & kMarkMask)) return hashed.kind;
  }
  if (payload[kProbeByte] & kMarkMask) return AdvertisementKind::Probe;
  // Bytes 1 to 5, the probe's byte included.
  const bool middleIsZero = std::all_of(&payload[1], &payload[kValueByte], [](uint8_t byte) { return byte == 0; });
  return middleIsZero && payload[kValueByte] != 0 ? AdvertisementKind::BuiltIn : AdvertisementKind::None;
}

uint8_t _QDDebugAdvertismentValue(ByteView payload) { return payload.size() < kPayloadSize ? 0 : payload[kValueByte]; }

std::optional<std::string> _QDCreateDatabaseLookupStringFromHashedBytesForAdvertising(ByteView payload) {
  const AdvertisementKind kind = _QDAdvertisementBytesKind(payload);
  if (kind == AdvertisementKind::BuiltIn) return stringNumbered(payload[kValueByte], kBuiltIns);
  // A byte with both mark bits set gives 0xC0, which no probe has, and so no string.
  if (kind == AdvertisementKind::Probe) return stringNumbered(payload[kProbeByte] & kMarkMask, kProbes);
  for (const HashedKind& hashed : kHashedKinds) {
    if (hashed.kind == kind) return createDatabaseStringFromHashedBytes(hashed.lookupPrefix, payload);
  }
  return std::nullopt;
}

int _QDCompareHashedBytesFromAdvertisingStrings(ByteView a, ByteView b) {
  // The same -1 whichever side is too short, so here it means unequal and not less.
  if (a.size() < kPayloadSize || b.size() < kPayloadSize) return -1;
  return std::memcmp(a.data(), b.data(), kPayloadSize);
}

std::string _QDCopyAdvertisementStringForTeamIdentifierAndActivityType(std::string_view teamIdentifier,
                                                                       std::string_view activityType) {
  // A platform type without a dot stands as it is. Others get their team: "com.example.edit" of
  // team "T1" becomes "T1:com.example.edit", and ":com.example.edit" for the system's team.
  const bool hasPlatformPrefix = activityType.starts_with("HY") || activityType.starts_with("KW");
  if (hasPlatformPrefix && activityType.find('.') == std::string_view::npos) return std::string(activityType);
  return format("%@:%@", teamIdentifier == kSystemTeamIdentifier ? "" : teamIdentifier, activityType);
}

std::vector<std::string> _QDCopyActivityTypesClaimedHashedAdvertisingStrings(std::string_view bundleIdentifier,
                                                                             std::string_view teamIdentifier,
                                                                             const Dictionary& info) {
  std::vector<std::string> strings;
  if (!bundleIdentifier.empty()) {
    appendStringAndHashedBytesOfType(strings, AdvertisementKind::Notification,
                                     format("NOTIFICATION#%@:%@", teamIdentifier, bundleIdentifier));
  }
  const auto appendActivityType = [&](const Value& type) {
    // Entries that are not strings are passed over.
    if (!type.string()) return;
    appendStringAndHashedBytesOfType(
        strings, AdvertisementKind::ActivityType,
        _QDCopyAdvertisementStringForTeamIdentifierAndActivityType(teamIdentifier, *type.string()));
  };
  for (const Value& type : info["HYUserActivityTypes"].elements()) appendActivityType(type);
  for (const Value& documentType : info["RBBundleDocumentTypes"].elements()) {
    appendActivityType(documentType["HYCirrexDocumentUserActivityType"]);
  }
  // Sorted first because std::unique drops only neighbours; a type may be listed both by itself
  // and by a document type. Strings and their lookup strings are no longer in pairs afterwards.
  std::sort(strings.begin(), strings.end());
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
  return strings;
}

}  // namespace quodra
