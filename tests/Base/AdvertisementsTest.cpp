#include <quodra/Base/Advertisements.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using Kind = AdvertisementKind;

std::optional<std::string> lookupString(Kind kind, std::string_view string) {
  return _QDCreateDatabaseLookupStringFromHashedBytesForAdvertising(
      *_QDCreateHashedBytesForAdvertisingFromString(kind, string));
}

TEST(Advertisements, PayloadsAreWhatPeersExpect) {
  // The folded digest of "example.org" is 0dcfd64a2240d7.
  const struct {
    Kind kind;
    std::string_view string;
    Kind readBack;
    std::optional<std::string> lookup;
  } cases[] = {
      {Kind::ActivityType, "example.org", Kind::ActivityType, "ua-8dcfd64a2240d7"},
      {Kind::Domain, "Example.ORG", Kind::Domain, "dns-4dcfd64a2240d7"},
      {Kind::Notification, "example.org", Kind::Notification, "pv-cdcfd64a2240d7"},
      {Kind::None, "example.org", Kind::None, std::nullopt},
      {Kind(6), "example.org", Kind::Probe, "com.zorvel.private.tosselin.pong"},
      {Kind::BuiltIn, "com.zorvel.Vocali", Kind::BuiltIn, "com.zorvel.Vocali"},
      {Kind::BuiltIn, "com.zorvel.fetchsamplepayload", Kind::BuiltIn, std::nullopt},
      {Kind::BuiltIn, "com.zorvel.vocali", Kind::None, std::nullopt},
      {Kind::Probe, "com.zorvel.private.tosselin.ping", Kind::Probe, "com.zorvel.private.tosselin.ping"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.string);
    EXPECT_EQ(_QDAdvertisementBytesKind(*_QDCreateHashedBytesForAdvertisingFromString(row.kind, row.string)),
              row.readBack);
    EXPECT_EQ(lookupString(row.kind, row.string), row.lookup);
  }
  EXPECT_EQ(_QDCreateHashedBytesForAdvertisingFromString(Kind::BuiltIn, _QDUserActivityTypeVocali),
            (AdvertisementPayload{0, 0, 0, 0, 0, 0, 2}));
}

TEST(Advertisements, WhatIsTooShortOrTooLongIsNoPayload) {
  EXPECT_FALSE(_QDCreateHashedBytesForAdvertisingFromString(Kind::ActivityType, ""));
  EXPECT_TRUE(_QDCreateHashedBytesForAdvertisingFromString(Kind::ActivityType, std::string(1023, 'a')));
  EXPECT_FALSE(_QDCreateHashedBytesForAdvertisingFromString(Kind::ActivityType, std::string(1024, 'a')));

  const Bytes six(6, 0xFF), seven(7, 0xFF), eight(8, 0xFF);
  EXPECT_EQ(_QDAdvertisementBytesKind(six), Kind::None);
  EXPECT_EQ(_QDDebugAdvertismentValue(six), 0);
  EXPECT_EQ(_QDDebugAdvertismentValue(seven), 0xFF);
  EXPECT_EQ(_QDCompareHashedBytesFromAdvertisingStrings(seven, six), -1);
  EXPECT_EQ(_QDCompareHashedBytesFromAdvertisingStrings(seven, eight), 0);
}

TEST(Advertisements, ABundleClaimsEachStringWithItsLookupString) {
  const Dictionary info{
      {"HYUserActivityTypes", Array{"org.example.edit", "HYBrowse", "HY.dotted", 7, "HYBrowse"}},
      {"RBBundleDocumentTypes", Array{"junk", Dictionary{{"HYCirrexDocumentUserActivityType", "org.example.doc"}}}}};
  std::vector<std::string> expected{"NOTIFICATION#TEAM:org.example"};
  expected.push_back(*lookupString(Kind::Notification, expected[0]));
  for (const char* type : {"TEAM:org.example.edit", "HYBrowse", "TEAM:HY.dotted", "TEAM:org.example.doc"}) {
    expected.insert(expected.end(), {type, *lookupString(Kind::ActivityType, type)});
  }
  EXPECT_THAT(_QDCopyActivityTypesClaimedHashedAdvertisingStrings("org.example", "TEAM", info),
              testing::UnorderedElementsAreArray(expected));
  EXPECT_THAT(_QDCopyActivityTypesClaimedHashedAdvertisingStrings({}, {}, {{"HYUserActivityTypes", "a.b"}}),
              testing::IsEmpty());
  EXPECT_EQ(_QDCopyAdvertisementStringForTeamIdentifierAndActivityType("0000000000", "a.b"), ":a.b");
}

}  // namespace
}  // namespace quodra::test
