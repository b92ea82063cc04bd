/*
 * A bundle is registered once per test, then store and placeholder metadata are applied to its
 * record through a QDBundleRecordUpdater, which finds the record by identifier. Parsing only
 * collects values; updateBundleRecord() writes them. The tests pin down which fields an update
 * replaces, clears or keeps.
 */
#include <quodra/Database/Header.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Info/Records/BundleRecordUpdater.h>
#include <tests/Info/Records/RecordFixture.h>

namespace quodra::test {
namespace {

class RecordUpdates : public RecordFixture {
 protected:
  static Result<> update(const Dictionary& metadata, bool placeholder = false) {
    QDBundleRecordUpdater updater("com.example.App", placeholder);
    updater.parseMelotraMetadata(metadata);
    updater.parsePlaceholderMetadata(metadata);
    return updater.updateBundleRecord();
  }

  // Must stay declared before `unit`: members are initialized in order of declaration, and this
  // count has to be taken while the bundle is not yet registered.
  const std::map<std::string, uint32_t> empty = footprint();
  const BundleUnit unit = must(build({{"artistName", "First vendor"},
                                      {"itemName", "First item"},
                                      {"label", "Everyone"},
                                      {"is-purchased-redownload", true},
                                      {"QDLaunchLabel", "label"}}));
};

TEST_F(RecordUpdates, ReplaceSomeFieldsAndKeepOthers) {
  // A purchaser of 0 counts as none, so YRPersonID stands in, and its 3'000'000'000 must not be
  // squeezed into a signed 32-bit number. The version identifier 0 likewise gives way to 7.
  const Dictionary account{{"accountInfo", Dictionary{{"PurchaserID", 0}, {"YRPersonID", 3'000'000'000}}}};
  ASSERT_OK(update({{"itemName", "Second item"},
                    {"is-purchased-redownload", false},
                    {"softwareVersionExternalIdentifier", 0},
                    {"betaExternalVersionIdentifier", 7},
                    {"storeCohort", "spring"},
                    {"com.zorvel.MelotraStore.downloadInfo", account}}));
  const QDBundleData first = record(unit);
  // Keys missing from the update differ in effect: without artistName the vendor is cleared,
  // without a label the rating stays. A redownload flag, once set, survives a false.
  EXPECT_EQ(text(first.vendorName), "");
  EXPECT_EQ(text(first.itemName), "Second item");
  EXPECT_EQ(text(first.ratingLabel), "Everyone");
  EXPECT_TRUE(first._bundleFlags.has(BundleFlag::PurchasedRedownload));
  EXPECT_TRUE(first._plistContentFlags.has(PlistContentFlag::CohortMetadata));
  EXPECT_THAT((std::array{first.versionIdentifier, first.purchaserYRID}), testing::ElementsAre(7, 3'000'000'000));
  EXPECT_EQ(plistDictionary(db(), first.plistRarities),
            Value(Dictionary{{"QDLaunchLabel", "label"}, {"storeCohort", "spring"}}));

  ASSERT_OK(update({{"rating", Dictionary{{"label", "Adults"}}}, {"QDInstallType", 4}}));
  EXPECT_EQ(text(record(unit).ratingLabel), "Adults");
  EXPECT_EQ(record(unit).installType, 4u);
  EXPECT_EQ(_QDDatabaseGetSequenceNumber(db()), first.sequenceNumber + 1);

  // The updates replaced strings and a property list; equal counts show that the old ones were
  // released too.
  _QDBundleRemove(db(), unit, Notify::No);
  EXPECT_EQ(footprint(), empty);
}

TEST_F(RecordUpdates, ChangeNothingUnlessTheyAreWritten) {
  const Dictionary metadata{{"artistName", "Second vendor"}, {"storeCohort", "spring"}};
  const auto before = footprint();
  QDBundleRecordUpdater("com.example.App").parseMelotraMetadata(metadata);
  // The registered bundle is no placeholder, so asking for one finds no record to update.
  EXPECT_FAILS(update(metadata, true), Status::UnitNotFound);
  EXPECT_EQ(footprint(), before);
  EXPECT_EQ(text(record(unit).vendorName), "First vendor");
  EXPECT_TRUE(plistValueForKey(db(), record(unit).plistRarities, "QDLaunchLabel").exists());
}

}  // namespace
}  // namespace quodra::test
