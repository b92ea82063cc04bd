/*
 * Dictionaries go through the fixture's build(), which parses them with a QDBundleRecordBuilder
 * and registers the result; the tests then read the stored record back and compare fields and
 * flags. fullInfo() and fullItem() overlap in places, so the tests also settle which of the two a
 * field comes from. Other tests look past the record: at the bindings by which a bundle is found,
 * at the icon cache, and at the unit counts that must return to their old values after a removal
 * or a failed registration.
 */
#include <quodra/Database/Bindings/ClaimedActivities.h>
#include <quodra/Database/IconInvalidator.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Process/SandboxContainers.h>
#include <tests/Info/Records/RecordFixture.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using BundleRecords = RecordFixture;

Dictionary extensionAt(std::string_view identifier) {
  return {{"RBBundleIdentifier", identifier},
          {"Path", scratchPath(identifier)},
          {"HYExtension", Dictionary{{"HYExtensionPointName", "Sharing"}}}};
}

// Something for nearly every field.
Dictionary fullInfo() {
  // Entries of the wrong kind sit among the good ones: a 5 among identifiers, "junk" among URL
  // types, a -3 and an array among device families. They must drop out without taking their
  // neighbours or the registration with them.
  return {
      {"RBBundleName", "Journal"},
      {"RBBundleShortVersionString", "2.5.0"},
      {"MinimumOSVersion", "9.1"},
      {"BZCompanionAppBundleIdentifier", "com.example.companion"},
      {"QDCounterpartIdentifiers", Array{"com.example.twin", 5}},
      {"artistName", "Example Ltd"},
      {"itemId", uint64_t{1} << 40},
      {"PurchaserID", 1},
      {"betaExternalVersionIdentifier", 7},
      {"MachOUUIDs", Array{"uuid-1", "", "uuid-2", "uuid-3", "uuid-4", "uuid-5"}},
      {"PVDeviceFamily", Array{1, "2", -3, Array{}}},
      {"PVBackgroundModes", "not an array"},
      {"PVVPNPlugin", 1},
      {"RBBundleIconFile", "Icon.png"},
      {"_QDArchitecturesAvailable", Array{"arm64", "other"}},
      {"QDApplicationQueriesSchemes", Array{"Asked"}},
      {"RBBundleURLTypes", Array{"junk", Dictionary{{"RBBundleURLSchemes", Array{"FILE", 3}},
                                                    {"RBBundleURLName", "Local files"},
                                                    {"VLRequiredCapabilities", Array{"storage"}}}}},
      {"PrivateURLSchemes", Array{"Secret"}},
      {"GXExportedTypeDeclarations", Array{Dictionary{{"GXTypeIdentifier", "com.example.journal"}}}},
      {"RBBundleDocumentTypes",
       Array{Dictionary{{"RBBundleTypeName", "Entries"}, {"RBBundleTypeExtensions", Array{"entry"}}}}},
      {"HYUserActivityTypes", Array{"com.example.write"}},
      {"_QDBundlePlugins", Dictionary{{"com.example.one", extensionAt("com.example.one")},
                                      {"com.example.two", extensionAt("com.example.two")}}},
  };
}

// The type is left to the caller because it decides what gets registered: a system application may
// declare types and claim URL schemes, a user's application claims document types.
Dictionary fullItem(std::string_view type) {
  return {{"ApplicationType", type},
          {"Entitlements", Dictionary{{"application-identifier", "ABCDE12345.com.example.App"}}},
          {"CodeInfoIdentifier", "signed.example"},
          {"IsContainerized", true},
          {"Container", scratchPath("Data")},
          {"GroupContainers", Dictionary{{"group.example", scratchPath("Group")}}},
          {"ApplicationYRID", 2},
          {"QDInstallType", 3}};
}

TEST_F(BundleRecords, TakeEachValueToItsField) {
  const QDBundleData bundle = record(must(build(fullInfo(), fullItem("Tarrow"))));
  const auto strings = [](ArrayID array) { return _QDDatabaseGetStringArray(db(), array); };

  EXPECT_EQ(text(bundle.identifier), "com.example.app");
  EXPECT_EQ(text(bundle.exactIdentifier), "com.example.App");
  EXPECT_EQ(text(bundle.filename), "app.app");
  EXPECT_EQ(text(bundle.appType), "Hidden");
  EXPECT_EQ(text(bundle.teamID), "ABCDE12345");
  EXPECT_EQ(text(bundle.vendorName), "Example Ltd");
  // The empty string takes no slot: uuid-1 to uuid-4 fill indexes 0 to 3. Were it counted, index 3
  // would hold uuid-3.
  EXPECT_EQ(text(bundle.machOUUIDs[3]), "uuid-4");
  // An item ID of 1 << 40 would not survive a cut to 32 bits. The purchaser is 2, the item's
  // ApplicationYRID, and not the 1 under PurchaserID.
  EXPECT_THAT((std::array{bundle._version, bundle._minSystemVersion, bundle.itemID, bundle.purchaserYRID,
                          bundle.versionIdentifier, uint64_t{bundle.installType}}),
              ElementsAre(_QDMakeVersionNumber(2, 5, 0), _QDMakeVersionNumber(9, 1, 0), uint64_t{1} << 40, 2, 7, 3));
  EXPECT_THAT(strings(bundle.counterpartIdentifiers), ElementsAre("com.example.companion", "com.example.twin"));
  EXPECT_THAT(strings(bundle.schemesWhitelist), ElementsAre("asked", "file", "secret"));
  // From 1, "2", -3 and an empty array come 1 and 2: a numeric string is converted, a negative
  // number is left out.
  EXPECT_THAT(copyArrayValues<uint32_t>(db(), bundle.deviceFamilies), ElementsAre(1, 2));
  // The whole dictionary is compared, so a key that has a field of its own must not turn up here
  // as well.
  EXPECT_EQ(plistDictionary(db(), bundle.plistRarities), Value(Dictionary{{"PVVPNPlugin", 1}}));
  EXPECT_EQ(plistDictionary(db(), bundle.iconsDict)["RBBundlePrimaryIcon"]["RBBundleIconFiles"],
            Value(Array{"Icon.png"}));
  EXPECT_EQ(bundle._plistContentFlags, PlistContentFlag::VPNPlugins | PlistContentFlag::CustomBindings);
  EXPECT_EQ(bundle._archFlags, ArchitectureFlag::ARM64);
  EXPECT_EQ(bundle._appIdleFlags.bits(), 0x5);
  // Set by the claimed scheme "FILE", despite its capitals. A file scheme that is merely queried
  // does not set it, as a case of the flags test shows.
  EXPECT_TRUE(bundle._bundleFlags.has(BundleFlag::HandlesFileURL));
  EXPECT_THAT(must(_QDAliasCopyPath(db(), bundle.dataContainerAlias)), testing::HasSubstr("/Data"));
  EXPECT_EQ(sandboxContainerPath(SandboxContainerKey::SigningIdentifier, "signed.example"), scratchPath("Data"));
  EXPECT_EQ(sandboxContainerPath(SandboxContainerKey::ApplicationGroup, "group.example"), scratchPath("Group"));
  // The result also holds types that are not among this bundle's HYUserActivityTypes, hence a
  // superset. The bundle's own type carries its team as a prefix.
  EXPECT_THAT(
      must(_QDCopyClaimedActivityIdentifiersAndDomains()).activityTypes,
      testing::IsSupersetOf({"ABCDE12345:com.example.write", "HYUserActivityTypeBrowsingWeb", ":com.zorvel.Vocali"}));
}

// A second key stands in only for a first that is absent; a first of the wrong kind leaves the field unset.
// The bundle version is the exception: the short version stands in whenever there is no bundle version string.
TEST_F(BundleRecords, FallbackKeysCountOnlyWhenTheFirstIsAbsent) {
  // In the second case 12 is no version string and "3" is no number, so both fields stay 0
  // although 9.1 and 7 are at hand, while the numeric bundle version 4 does give way to 2.5. In
  // the third the first keys are of the right kind and win: 10.2, 3 and 4.
  const struct {
    Dictionary info;
    uint64_t minSystemVersion, versionIdentifier, version;
  } cases[] = {
      {{{"MinimumOSVersion", "9.1"}, {"betaExternalVersionIdentifier", 7}, {"RBBundleShortVersionString", "2.5"}},
       _QDMakeVersionNumber(9, 1, 0),
       7,
       _QDMakeVersionNumber(2, 5, 0)},
      {{{"QDMinimumSystemVersion", 12},
        {"MinimumOSVersion", "9.1"},
        {"softwareVersionExternalIdentifier", "3"},
        {"betaExternalVersionIdentifier", 7},
        {"RBBundleVersion", 4},
        {"RBBundleShortVersionString", "2.5"}},
       0,
       0,
       _QDMakeVersionNumber(2, 5, 0)},
      {{{"QDMinimumSystemVersion", "10.2"},
        {"MinimumOSVersion", "9.1"},
        {"softwareVersionExternalIdentifier", 3},
        {"betaExternalVersionIdentifier", 7},
        {"RBBundleVersion", "4"},
        {"RBBundleShortVersionString", "2.5"}},
       _QDMakeVersionNumber(10, 2, 0),
       3,
       _QDMakeVersionNumber(4, 0, 0)},
  };
  for (const auto& row : cases) {
    const QDBundleData bundle = record(must(build(row.info)));
    EXPECT_THAT((std::array{bundle._minSystemVersion, bundle.versionIdentifier, bundle._version}),
                ElementsAre(row.minSystemVersion, row.versionIdentifier, row.version))
        << row.info;
  }
}

TEST_F(BundleRecords, FlagsFollowFromBothDictionaries) {
  using enum BundleFlag;
  // These count from the item alone: passed as info the dictionary sets nothing, passed as item it
  // sets all three flags.
  const Dictionary verdicts{{"ProfileValidated", true}, {"UPPValidated", true}, {"IsAdHocSigned", true}};
  // The tag does nothing for a user's application and adds AlwaysAvailable to a system one. The
  // type "Tarrow" gets that flag without any tags, but loses it when VLAppTags is present and
  // lacks "hidden".
  const Dictionary hidden{{"VLAppTags", Array{"hidden"}}};
  // Some keys count by value, others by mere presence. False and "NO" leave the element flags off
  // and "YES" turns one on, yet Java set to false still asks for the runtime, and
  // beta-reports-active set to false still marks a beta. An ApplicationType of 5 is of the wrong
  // kind and adds no flag.
  const struct {
    Dictionary info, item;
    BundleFlags expected;
  } cases[] = {
      {{{"QDPVElement", false}, {"QDBackgroundOnly", "NO"}}, {}, {}},
      {{{"HYPVElement", "YES"}, {"Java", false}},
       {{"IsUpdatedSystemApp", 1}},
       UIElement | RequiresJavaRuntime | AppUpdate},
      {verdicts, {}, {}},
      {{}, verdicts, ProfileValidated | UPPValidated | AdHocSigned},
      {{{"RBBundleExecutable", "App"}}, {}, Incomplete},
      {{{"QDApplicationQueriesSchemes", Array{"file"}}}, {}, {}},
      {{{"RBBundleIdentifier", "com.zorvel.quorrinbuddy"}}, {}, ZorvelInternal},
      {hidden, {{"ApplicationType", "User"}}, {}},
      {hidden, kSystemItem, ZorvelInternal | AlwaysAvailable},
      {{}, {{"ApplicationType", "Tarrow"}}, ZorvelInternal | AlwaysAvailable},
      {{{"VLAppTags", Array{"other"}}}, {{"ApplicationType", "Tarrow"}}, ZorvelInternal},
      {{}, {{"ApplicationType", 5}, {"Entitlements", Dictionary{{"beta-reports-active", false}}}}, BetaApp},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(record(must(build(row.info, row.item)))._bundleFlags.bits(), row.expected.bits()) << row.info << row.item;
  }
}

TEST_F(BundleRecords, OnlyTheSystemsBundlesHaveATeamByDefault) {
  // This application identifier starts with "com", which must not be taken for a team.
  const Dictionary teamless{{"Entitlements", Dictionary{{"application-identifier", "com.example.App"}}}};
  EXPECT_EQ(text(record(must(build({}, teamless))).teamID), "");
  EXPECT_EQ(text(record(must(build({}, kSystemItem))).teamID), "0000000000");
}

// Seeding works the activity types out on the thread that reads the bundle, before its builder exists.
TEST_F(BundleRecords, ActivityTypesWorkedOutAheadAreTheBuildersOwn) {
  const Dictionary info{{"RBBundleIdentifier", "com.example.App"},
                        {"HYUserActivityTypes", Array{"com.example.write", "com.example.read"}}};
  const struct {
    const char* what;
    Dictionary entitlements;
  } cases[] = {
      {"a team of its own for activities",
       {{"useractivity-team-identifier", "FGHIJ67890"}, {"application-identifier", "ABCDE12345.com.example.App"}}},
      {"the team of its application identifier", {{"application-identifier", "ABCDE12345.com.example.App"}}},
      {"a team entitlement", {{"com.zorvel.developer.team-identifier", "KLMNO13579"}}},
      {"no team", {}},
  };
  for (const auto& each : cases) {
    const Dictionary item{{"ApplicationType", "User"}, {"Entitlements", each.entitlements}};
    const QDBundleData bundle = record(must(build(info, item)));
    // Both sides are computed, so this shows that the two ways agree, not what they yield; the
    // literal form with its team prefix is checked in TakeEachValueToItsField.
    EXPECT_EQ(_QDDatabaseGetStringArray(db(), bundle.activityTypes), QDBundleRecordBuilder::activityTypesOf(info, item))
        << each.what;
  }
}

TEST_F(BundleRecords, NeedAnIdentifierAndAFileName) {
  // No file name can be had from these bytes, so even a good identifier ends in BadRecord below.
  QDBundleRecordBuilder builder({}, asBytes("no bookmark"));
  // Absent, of the wrong kind and empty are refused alike, and a refusal leaves the builder
  // usable: the same object accepts the next dictionary.
  for (const Value& identifier : {Value(), Value(7), Value("")}) {
    EXPECT_FALSE(builder.parseInfoPlist({{"RBBundleIdentifier", identifier}}));
  }
  ASSERT_TRUE(builder.parseInfoPlist({{"RBBundleIdentifier", "com.example.App"}}));
  EXPECT_FAILS(builder.registerBundleRecord(db()), Status::BadRecord);
  EXPECT_FALSE(builder.registerChildItemsTrusted());
}

TEST_F(BundleRecords, NothingIsLeftAfterRemovalOrFailure) {
  const std::string unusablePath = "/" + std::string(5000, 'x');
  // footprint() registers the container first, so the units that build() needs for it are already
  // part of this baseline.
  const auto before = footprint();
  for (const std::string_view type : {"User", "System"}) {
    SCOPED_TRACE(type);
    const BundleUnit unit = must(build(fullInfo(), fullItem(type)));
    // Shows that the plug-ins really were registered; otherwise equal footprints could mean that
    // nothing had been written.
    EXPECT_EQ(boundCount(QDBindingMapID::PluginProtocol, "Sharing"), 2u);
    _QDBundleRemove(db(), unit, Notify::No);
    EXPECT_EQ(footprint(), before);

    Dictionary failsEarly = fullItem(type);
    failsEarly.set("BundleContainer", unusablePath);
    EXPECT_FAILS(build(fullInfo(), failsEarly), Status::BadPath);
    EXPECT_EQ(footprint(), before);

    // The second plug-in's success must not hide the first one's failure.
    Dictionary failsLate = fullItem(type);
    // The bundle container is usable this time and a plug-in's container is not, so whatever was
    // written before the plug-in failed has to be taken back.
    failsLate.set("_QDBundlePlugins", Dictionary{{"com.example.one", Dictionary{{"Container", unusablePath}}}});
    EXPECT_FAILS(build(fullInfo(), failsLate), Status::BadPath);
    EXPECT_EQ(footprint(), before);
  }
}

TEST_F(BundleRecords, SomeBundlesAreRecordedButNotOffered) {
  Dictionary info = fullInfo();
  // The full info declares types, claims and plug-ins, so it is this key that leaves the three
  // fields empty.
  info.set("_QDIsExecutableForParentBundle", true);
  const QDBundleData executable = record(must(build(info, kSystemItem)));
  EXPECT_FALSE(executable.types || executable.claims || executable.plugins);

  info = fullInfo();
  // An identifier of its own keeps the com.example.App registered above out of the BundleID count.
  info.merge({{"RBBundleIdentifier", "com.example.backup"}, {"_QDBundleIsInBackupSnapshot", true}});
  ASSERT_OK(build(info, kSystemItem));
  EXPECT_EQ(boundCount(QDBindingMapID::BundleID, "com.example.backup"), 0u);
  EXPECT_EQ(boundCount(QDBindingMapID::URLScheme, "secret"), 0u);
  EXPECT_EQ(boundCount(QDBindingMapID::PluginProtocol, "Sharing"), 0u);
}

TEST_F(BundleRecords, CachedIconsAreDropped) {
  // Static, so that the object given to setShared() outlives the test body.
  static struct : IconInvalidator {
    void invalidateCacheEntriesForBundleIdentifier(const std::string& identifier, bool,
                                                   const Dictionary* icons) override {
      calls.set(identifier, *icons);
    }
    Dictionary calls;
  } cache;
  IconInvalidator::setShared(cache);
  const Dictionary icons{{"RBBundlePrimaryIcon", "Main"}, {"RBBundleAlternateIcons", Array{}}};
  const QDBundleData bundle = record(must(build({{"RBBundleIcons", icons}})));
  EXPECT_EQ(cache.calls, (Dictionary{{"com.example.App", icons}}));
  EXPECT_EQ(text(bundle.primaryIconName), "Main");
  // A primary icon given as a plain string becomes the icon's name, and alternate icons count as
  // supported even though their array is empty.
  EXPECT_EQ(bundle._iconFlags, IconFlag::SupportsAssetCatalog | IconFlag::SupportsAlternateIcons);
}

}  // namespace
}  // namespace quodra::test
