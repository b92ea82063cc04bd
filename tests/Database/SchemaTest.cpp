/*
 * Checks what a store must hold to be opened as a database, and what the database then keeps in
 * it. The fixture owns one empty store, and open() can be called on it again and again, so a test
 * can change tables or header bytes through the store functions and see how the next opening
 * answers. The remaining tests work on one open database, looking at its seeding mark and at the
 * strings that an array holds.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

class Schema : public testing::Test {
 protected:
  Schema() { _QDDefaults::sharedInstance().setHasServer(false); }
  // Gives the Result itself, so that a test can check the status of a refused opening as well as
  // use the database.
  Result<std::shared_ptr<QDDatabase>> open() { return _QDDatabaseCreate(std::nullopt, 0, store); }

  const std::shared_ptr<_TWStore> store = must(_QDCreateEmptyStore());
};

TEST_F(Schema, TablesAreCreatedInTheStoredOrder) {
  // Keyed by table, so the names are joined in the order of the table IDs, whatever order the
  // enumeration has. The store has these tables before open() is first called.
  std::map<TableID, std::string> tables;
  _TWStoreEnumerateTables(*store, [&](TableID table, std::string_view name, ByteView) { tables[table] = name; });
  std::string names;
  for (const auto& [table, name] : tables) names += name + ",";
  EXPECT_EQ(names,
            "DB Header,String,StringData,Array,ArrayData,Bundle,Claim,Type,GXIBinding,ExtensionBinding,MIMEBinding,"
            "DeviceModelCodeBinding,URLSchemeBinding,BundleIDBinding,BundleNameBinding,ActivityTypeBinding,"
            "PluginBundleIDBinding,PluginProtocolBinding,PluginUUIDBinding,ExtensionPointIDBinding,HandlerPref,"
            "Container,Alias,BindableKeyMap,Plugin,ExtensionPoint,BindingList,PropertyList,");

  const auto db = must(open());
  EXPECT_EQ(_QDDatabaseFindBindingMapIndex(*db, must(TWStoreGetTableWithName(*store, "URLSchemeBinding"))),
            QDBindingMapID::URLScheme);
  // Only looks the name up, so this passes because the tag class is stored already, and with
  // Fold::Yes the capitals make no difference.
  EXPECT_EQ(_QDDatabaseFindBindingMapIndexForTagClass(
                *db, _QDDatabaseGetStringForRBString(*db, "Public.MIME-Type", Fold::Yes)),
            QDBindingMapID::MIMEType);
  EXPECT_FALSE(_QDDatabaseFindBindingMapIndexForTagClass(*db, StringRef()));
}

TEST_F(Schema, AnotherVersionOrAMissingTableIsRefused) {
  // A copy, because the database that open() returned is gone at the end of this statement. The
  // table IDs in it still fit the store.
  const QDSchema schema = must(open())->schema();
  ASSERT_OK(TWStoreRemoveTable(*store, schema.pluginTable));
  EXPECT_FAILS(open(), Status::NotFound);
  // The plugin table is still missing here, yet the status changes from NotFound to BadRecord: the
  // number at the start of the header is checked before the tables are.
  ASSERT_OK(TWStoreWriteToHeader(*store, schema.headerTable, 0, bytesOf(uint32_t{220})));
  EXPECT_FAILS(open(), Status::BadRecord);
  ASSERT_OK(TWStoreRemoveTable(*store, schema.headerTable));
  EXPECT_FAILS(open(), Status::BadRecord);
}

TEST_F(Schema, SeededOnlyForTheRunningBuild) {
  // Longer than the header holds: what it keeps is still the running build.
  const Dictionary facts{{kProductVersionFact, "7.1"}, {kBuildVersionFact, "7A1234567890123XYZ"}};
  ASSERT_OK(writePropertyListFile(devicePath(kDeviceFactsPath), facts, PropertyListFormat::XML));
  const auto db = must(open());
  EXPECT_FALSE(_QDDatabaseGetIsSeeded(*db));
  _QDDatabaseSetIsSeeded(*db, true);
  // The build has 18 characters, of which the header keeps the first 15, so XYZ is lost. The check
  // for the running build has to allow for that cut.
  EXPECT_EQ(_QDDatabaseGetSeededSystemVersionString(*db), "7.1 (7A1234567890123)");
  EXPECT_TRUE(_QDDatabaseGetIsSeeded(*db));
  ASSERT_OK(
      TWStoreWriteToHeader(*store, db->schema().headerTable, offsetof(QDDBHeader, seededBuildVersion), asBytes("~")));
  // Nobody has cleared the mark: the database no longer counts as seeded because the stored build
  // differs from the running one.
  EXPECT_FALSE(_QDDatabaseGetIsSeeded(*db));
}

TEST_F(Schema, StringArraysOwnTheirStrings) {
  const auto db = must(open());
  const std::vector<std::string> strings{"Long enough", "", "APPL"};
  const ArrayID array = must(createStringArray(*db, strings, Fold::No));
  EXPECT_THAT(_QDDatabaseGetStringArray(*db, array), testing::ElementsAre("Long enough", "APPL"));
  // The empty string was left out when the array was made, not just when it was read, so index 1
  // is "APPL". Its four characters give the bytes 41 50 50 4C, the first one highest.
  EXPECT_EQ(_QDDatabaseGetOSTypeFromString(*db, arrayValues<StringRef>(*db, array)[1]), 0x4150504Cu);
  disposeStringArray(*db, array);
  EXPECT_FALSE(_QDDatabaseGetStringForRBString(*db, "Long enough", Fold::No));
}

}  // namespace
}  // namespace quodra::test
