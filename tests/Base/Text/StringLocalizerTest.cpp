/*
 * Exercises bundle text lookup against a scratch A.app whose strings are spread over Info.plist
 * and three language tables. Tests rewrite or delete those files after a lookup: an old text then
 * shows that a table was kept in memory, a new one that it was read afresh. The languages, the
 * server flag and the program's name belong to the whole process, not to the fixture, so the order
 * of the calls that set them matters.
 */
#include <cerrno>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Files/FileTree.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using Keys = std::vector<std::string>;

class StringLocalizer : public testing::Test {
 protected:
  // The tables overlap on purpose. With en-GB preferred, "name" is found at once, "kind" is empty
  // there and has a text in English, and "maker" stands in Info.plist alone.
  StringLocalizer() {
    must(Preferences::ofAnyApplication().setValue(kLanguagesPreference, Array{"en-GB"}));
    putPropertyList("A.app/Info.plist", {{"name", "Plain"}, {"maker", "Someone"}, {"count", 3}});
    putTable("en_GB", {{"name", "Colour"}, {"kind", ""}});
    putTable("English", {{"name", "Color"}, {"kind", "Paint"}});
    putTable("fr", {{"name", "Couleur"}});
  }

  static void putTable(const std::string& localization, const Dictionary& texts) {
    putPropertyList("A.app/" + localization + ".lproj/InfoPlist.strings", texts);
  }

  const URL url = URL::file(scratchPath("A.app"), true);
  const Localizations french{"fr"};
};

TEST_F(StringLocalizer, FallsBackToMoreGeneralTablesAndThenTheBundlesOwnStrings) {
  const _QDStringLocalizer localizer(url, kInfoPlistStringsFile);
  // The number under "count" and the unknown "other" are left out of the answer without failing
  // it, and the empty British "kind" counts as missing, so "Paint" is taken from the more general
  // table.
  EXPECT_EQ(localizer.localizedStringsWithStrings(Keys{"name", "kind", "maker", "count", "other"}),
            (Dictionary{{"name", "Colour"}, {"kind", "Paint"}, {"maker", "Someone"}}));
  EXPECT_EQ(localizer.localizedStringWithString("name", french), "Couleur");
  // A localizer for another strings file does not fall back to Info.plist, though "maker" is
  // there.
  EXPECT_EQ(_QDStringLocalizer(url, "Other").localizedStringWithString("maker"), std::nullopt);
  EXPECT_EQ(_QDStringLocalizer().localizedStringWithString("name"), std::nullopt);
}

TEST_F(StringLocalizer, KeepsOnlyTheTablesOfItsOwnLanguages) {
  const _QDStringLocalizer localizer(url, kInfoPlistStringsFile);
  EXPECT_EQ(localizer.localizedStringWithString("name"), "Colour");
  EXPECT_EQ(localizer.localizedStringWithString("name", french), "Couleur");
  EXPECT_THAT(localizer.debugDescription(), testing::EndsWith("{ 'A.app'; 1 localizations loaded: en_GB }"));

  // Both tables have been read once by now. The French one was read for an explicit request and
  // not kept, so its new text is seen.
  putTable("en_GB", {{"name", "Changed"}});
  putTable("fr", {{"name", "Teinte"}});
  EXPECT_EQ(localizer.localizedStringWithString("name", french), "Teinte");

  // The kept British table still answers for "name" once the bundle is gone. A request that also
  // needs "kind" fails as a whole instead of returning the part that is known.
  ASSERT_OK(removeTree(url.path()));
  EXPECT_EQ(localizer.localizedStringWithString("name"), "Colour");
  EXPECT_EQ(localizer.localizedStringsWithStrings(Keys{"name", "kind"}), std::nullopt);
  EXPECT_EQ(localizer.localizedStringDictionaryWithString("name"), std::nullopt);
}

TEST_F(StringLocalizer, KnowsNoTextOfABundleThatWentBeforeTheFirstLookup) {
  const _QDStringLocalizer localizer(url, kInfoPlistStringsFile);
  // Making the localizer does not load the texts, so nothing is left to answer from when the
  // bundle goes before the first lookup.
  ASSERT_OK(removeTree(url.path()));
  EXPECT_EQ(localizer.localizedStringsWithStrings(Keys{"name", "maker"}), std::nullopt);
  EXPECT_EQ(localizer.localizedStringWithString("maker"), std::nullopt);
}

// As when the daemon has just found the bundle for a name: what it read of it answers, without a look at the disk.
TEST_F(StringLocalizer, TakesABundleThatItsCallerKeepsOpenAsFound) {
  const std::optional<Bundle> bundle = Bundle::open(url);
  ASSERT_TRUE(bundle);
  // Has to live until after the lookup, hence a named local and not a temporary.
  const Bundle::KeptOpen kept(*bundle);
  const _QDStringLocalizer localizer(url, kInfoPlistStringsFile);
  ASSERT_OK(removeTree(url.path()));
  EXPECT_EQ(localizer.localizedStringWithString("maker"), "Someone");
}

TEST_F(StringLocalizer, ListsEveryLocalizationByItsCanonicalName) {
  // The folder names en_GB and English come out as "en-GB" and "en", and the given "Plain" is
  // added under the key for the default.
  EXPECT_EQ(
      _QDStringLocalizer(url, kInfoPlistStringsFile).localizedStringDictionaryWithString("name", "Plain"),
      (Dictionary{{"en", "Color"}, {"en-GB", "Colour"}, {"fr", "Couleur"}, {_kQDDefaultLocalizedValueKey, "Plain"}}));
}

TEST_F(StringLocalizer, OverridesHoldOnlyWhereTheyBelong) {
  ::setenv("QD_PREFERRED_LOCALIZATIONS", "fr", 1);
  // The environment variable set just above does not change the languages of this process.
  EXPECT_EQ(_QDDefaults::sharedInstance().preferredLocalizations(), Localizations{"en-GB"});

  qd_setPreferredLocalizations(url, french);
  // The override given before the process became a server is not there afterwards; the same call
  // made as a server holds.
  _QDDefaults::sharedInstance().setServer(true);
  EXPECT_EQ(qd_preferredLocalizations(url), std::nullopt);
  qd_setPreferredLocalizations(url, french);
  EXPECT_EQ(qd_preferredLocalizations(url), french);
}

TEST_F(StringLocalizer, TheTestRigChoosesItsLanguages) {
  // Static, because the C library's global pointers set on the next line go on pointing at it
  // after the test has returned.
  static char name[] = "FGTest";
  program_invocation_name = program_invocation_short_name = name;
  putPropertyList(devicePath(kDeviceFactsPath), {{kInternalBuildFact, true}});

  // The bundle has no Japanese table, so the lookup goes on to the second language, French.
  _QDStringLocalizer::setPreferredLocalizationsForFGTests(Localizations{"ja", "fr"});
  EXPECT_EQ(_QDStringLocalizer(url, kInfoPlistStringsFile).localizedStringWithString("name"), "Couleur");
  // Taking the rig's languages away brings back the preference written by the fixture.
  _QDStringLocalizer::setPreferredLocalizationsForFGTests(std::nullopt);
  EXPECT_EQ(_QDDefaults::sharedInstance().preferredLocalizations(), Localizations{"en-GB"});
}

// The localizer chose for the rig's first languages when it was made; after a change, a lookup follows the new ones,
// and keeps the tables only of those that are the process's now.
TEST_F(StringLocalizer, FollowsAChangeOfTheProcesssLanguages) {
  static char name[] = "FGTest";
  program_invocation_name = program_invocation_short_name = name;
  putPropertyList(devicePath(kDeviceFactsPath), {{kInternalBuildFact, true}});
  _QDStringLocalizer::setPreferredLocalizationsForFGTests(french);
  const _QDStringLocalizer localizer(url, kInfoPlistStringsFile);
  EXPECT_EQ(localizer.localizedStringWithString("name"), "Couleur");

  const Localizations british{"en-GB"};
  _QDStringLocalizer::setPreferredLocalizationsForFGTests(british);
  EXPECT_EQ(localizer.localizedStringWithString("name", british), "Colour");
  // Both tables change on disk, so that a kept one shows by its old text and one read again by its
  // new text.
  putTable("en_GB", {{"name", "Changed"}});
  putTable("fr", {{"name", "Teinte"}});
  EXPECT_EQ(localizer.localizedStringWithString("name", british), "Colour");  // Kept, as the process's.
  EXPECT_EQ(localizer.localizedStringsWithStrings(Keys{"name"}), (Dictionary{{"name", "Colour"}}));
  EXPECT_EQ(localizer.localizedStringWithString("name", french), "Teinte");  // No longer the process's.
  EXPECT_EQ(localizer.localizedStringsWithStrings(Keys{"name"}, french), (Dictionary{{"name", "Teinte"}}));
  // Puts the process's languages back, since they would otherwise outlast this test.
  _QDStringLocalizer::setPreferredLocalizationsForFGTests(std::nullopt);
}

}  // namespace
}  // namespace quodra::test
