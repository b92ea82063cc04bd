/*
 * Bundles are laid out as folders in the scratch area, opened, and asked for their identifier,
 * executable and localized resources. Language choice is tested first on plain lists, then through
 * a bundle and the user's language preference. The last tests change or delete a folder behind an
 * open bundle: while a KeptOpen lives, its thread gets the bundle as first read, and other threads
 * go to the disk.
 */
#include <thread>

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Bundles/Localizations.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Files/FileTree.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using Names = std::vector<std::string>;

Bundle bundleAt(std::string_view name) { return Bundle::open(URL::file(scratchPath(name))).value(); }

TEST(Localizations, IdentifiersAreCanonical) {
  EXPECT_EQ(canonicalLanguageIdentifier("English"), "en");
  EXPECT_EQ(canonicalLanguageIdentifier("ZH_hant_tw"), "zh-Hant-TW");
  for (const char* name : {"", "Base", "en-", "e1"}) EXPECT_EQ(canonicalLanguageIdentifier(name), std::nullopt) << name;
}

TEST(Localizations, TheFirstLanguageThatIsServedDecides) {
  // A different region still serves (pt-BR takes "pt-PT"), a different script does not (zh-Hant
  // passes over "zh-Hans" to "de"). If no language is served, the fallback decides, then English,
  // then the first available. Results keep the spelling of the available list, so fr-CA gives
  // "French".
  const struct {
    Names available, languages;
    const char* fallback;
    Names chosen;
  } cases[] = {
      {{"en", "en_GB", "fr"}, {"en-GB", "fr"}, "", {"en_GB", "en"}},
      {{"English", "French"}, {"ja", "fr-CA"}, "", {"French"}},
      {{"de", "pt-PT"}, {"pt-BR", "de"}, "", {"pt-PT"}},
      {{"de", "zh-Hans"}, {"zh-Hant", "de"}, "", {"de"}},
      {{"de", "en", "fr"}, {"ja"}, "French", {"fr"}},
      {{"de", "en"}, {"ja"}, "", {"en"}},
      {{"de", "fr"}, {}, "", {"de"}},
      {{}, {"en"}, "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseLocalizations(c.available, c.languages, c.fallback), c.chosen);
}

TEST(Bundle, FindsItsPartsInTheUsersLanguage) {
  putPropertyList("A.app/Info.plist", {{kRBBundleIdentifierKey, "a"}, {kRBBundleExecutableKey, "run"}});
  const std::string executable = putFile("A.app/run");
  putPropertyList("A.app/en.lproj/Texts.strings", {{"hello", "Hello"}});
  const std::string french = putPropertyList("A.app/fr.lproj/Texts.strings", {{"hello", "Bonjour"}});
  // No "fr-CA" folder exists, so this preference has to lead to fr.lproj, ahead of the English
  // texts.
  ASSERT_OK(Preferences::ofAnyApplication().setValue(kLanguagesPreference, Array{"fr-CA"}));

  const Bundle bundle = bundleAt("A.app");
  EXPECT_EQ(bundle.identifier(), "a");
  EXPECT_EQ(bundle.executableURL(), URL::file(executable));
  EXPECT_EQ(Bundle::urlHoldingExecutable(URL::file(executable)), bundle.url());
  EXPECT_EQ(bundle.localizations(), (Names{"en", "fr"}));
  EXPECT_EQ(bundle.resourceURL("Texts", "strings"), URL::file(french));
  EXPECT_EQ(bundle.localizedString("hello", "Texts"), "Bonjour");
  EXPECT_EQ(bundle.localizedString("other", "Texts"), std::nullopt);
}

TEST(Bundle, NamesCannotLeadOutside) {
  // Both files really exist beside the bundle, so the lookups below fail because the names lead
  // outside, not because nothing is there.
  putFile("secret");
  putFile("other.lproj/secret");
  putPropertyList("A.app/Info.plist", {{kRBBundleExecutableKey, "../secret"}});
  const Bundle bundle = bundleAt("A.app");
  EXPECT_FALSE(bundle.executableURL());
  EXPECT_FALSE(bundle.resourceURL("../secret"));
  EXPECT_FALSE(bundle.resourceURL("secret", "", "../other"));
}

TEST(Bundle, AnyDirectoryIsOne) {
  putFile("A.app/Info.plist", "damaged");
  putFile("A.app/A");
  putFile("B.app");
  putDirectory("C.bundle");
  // B.app has the right extension but is a file, and C.bundle is a folder with another extension,
  // so one bundle is left. Its damaged property list reads as empty, and the executable is found
  // by the folder's name, "A".
  const auto bundles = Bundle::inDirectory(URL::file(scratchPath()), "app");
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_TRUE(bundles[0].infoDictionary().empty());
  EXPECT_EQ(bundles[0].executableURL(), URL::file(scratchPath("A.app/A")));
}

TEST(Bundle, OneKeptOpenIsReadOnceOnItsThread) {
  putPropertyList("A.app/Info.plist", {{kRBBundleIdentifierKey, "a"}});
  putPropertyList("B.app/Info.plist", {{kRBBundleIdentifierKey, "b"}});
  const Bundle a = bundleAt("A.app");
  ASSERT_EQ(a.identifier(), "a");
  putPropertyList("A.app/Info.plist", {{kRBBundleIdentifierKey, "changed"}});
  {
    const Bundle::KeptOpen keptA(a);
    const Bundle::KeptOpen keptB(bundleAt("B.app"));
    // The file already says "changed", so "a" can only come from the kept bundle. Keeping B as
    // well has not displaced it.
    EXPECT_EQ(bundleAt("A.app").identifier(), "a");
    EXPECT_EQ(bundleAt("B.app").identifier(), "b");
    std::thread([] { EXPECT_EQ(bundleAt("A.app").identifier(), "changed"); }).join();
  }
  // Both keepers ended with the block, so this thread reads the disk again.
  EXPECT_EQ(bundleAt("A.app").identifier(), "changed");
}

// Its opening found a directory, so a kept bundle is answered without another look, even once its folder has gone.
// Other threads, and other paths, look at the disk.
TEST(Bundle, AKeptBundleIsFoundWithoutLookingAtTheDisk) {
  putPropertyList("A.app/Info.plist", {{kRBBundleIdentifierKey, "a"}});
  const URL url = URL::file(scratchPath("A.app"), true);
  const Bundle a = bundleAt("A.app");
  ASSERT_EQ(a.identifier(), "a");
  const Bundle::KeptOpen kept(a);
  must(removeTree(scratchPath("A.app")));
  // All three lookups run after the folder was removed, and each must still return the kept bundle
  // with its identifier.
  for (const std::optional<Bundle>& found : {Bundle::keptOpen(url), Bundle::open(url), Bundle::keptOpenAt(a.path())}) {
    ASSERT_TRUE(found);
    EXPECT_EQ(found->identifier(), "a");
  }
  EXPECT_FALSE(Bundle::keptOpen(URL::file(scratchPath("B.app"), true)));
  EXPECT_FALSE(Bundle::keptOpenAt(scratchPath("B.app")));
  std::thread([&] { EXPECT_FALSE(Bundle::keptOpen(url) || Bundle::open(url) || Bundle::keptOpenAt(a.path())); }).join();
}

}  // namespace
}  // namespace quodra::test
