/*
 * Checks how the name to show for a file or bundle is made from its name on disk, its
 * hidden-extension setting and its localized names. The tests put an item in place, build a
 * constructor for its node and compare the unlocalized name. For bundles they also compare the
 * whole set of names by language, in which the default key holds the name that belongs to no
 * language.
 */
#include <quodra/Base/Text/BiDiControls.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Items/DisplayNameConstructor.h>
#include <quodra/Platform/Text/Unicode.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using Constructor = _QDDisplayNameConstructor;
using Names = std::map<std::string, std::string>;
using DisplayNames = LocalRegistry;

// The context ends with this call while the constructor is still in use, so a constructor must not
// need its context later.
Constructor constructorOf(const std::string& path) {
  QDContext context = LocalRegistry::openContext();
  return Constructor::displayNameConstructorWithContext(&context, nodeAt(path));
}

Names allNamesOf(const std::string& path) {
  QDContext context = LocalRegistry::openContext();
  Names names;
  for (const auto& [language, constructor] : Constructor::displayNameConstructorsWithContext(context, nodeAt(path)))
    names[language] = constructor.unlocalizedName();
  return names;
}

TEST_F(DisplayNames, FileNamesAreMadeSafeToShow) {
  // A colon on disk is shown as a slash. A newline and the line separator U+2028 become one
  // question mark each, and a leading dot stays.
  const std::pair<std::string, std::string> cases[] = {
      {"Report.pdf", "Report.pdf"},
      {".profile", ".profile"},
      {"a:b.c:d", "a/b.c/d"},
      {"two\nlines\u2028.txt", "two?lines?.txt"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(constructorOf(putFile(name)).unlocalizedName(), shown);
}

TEST_F(DisplayNames, DirectionCannotDisguiseAnExtension) {
  std::string overridden = "photo";
  // U+202E makes the text after it run right to left, so "gnp.exe" would be drawn as "exe.png" and
  // the program would look like a picture.
  appendCodePoint(overridden, 0x202E);
  // The second name has no control character: its Hebrew letters alone can make the line run right
  // to left, which would put the extension on the left.
  for (const std::string& name : {overridden + "gnp.exe", std::string("\u05D0\u05D1.exe")}) {
    const std::string shown = constructorOf(putFile(name)).unlocalizedName();
    EXPECT_THAT(must(visuallyOrderCharactersInString(shown)), testing::EndsWith(".exe"));
  }
  EXPECT_TRUE(constructorOf("\u05D0\u05D1.exe").getUnlocalizedBaseName().requiresAdditionalBiDiControlCharacters);
  // Here the override and the tab are dropped, not replaced by question marks, and the accented
  // letter is kept.
  EXPECT_EQ(Constructor::cleanSecondaryExtension(overridden + "\té"), "photoé");
}

TEST_F(DisplayNames, AnExtensionIsHiddenOnRequest) {
  const FSNode node = nodeAt(putFile("Report.pdf"));
  if (!node.setResourceValue(true, HYURLHasHiddenExtensionKey))
    GTEST_SKIP() << "There are no extended attributes here.";
  const Constructor report = Constructor::displayNameConstructorWithContext(nullptr, node);
  EXPECT_EQ(report.unlocalizedName(), "Report");
  // Passing true brings the extension back although the file is marked to hide it.
  EXPECT_EQ(report.unlocalizedName(true), "Report.pdf");
  EXPECT_TRUE(report.canSetExtensionHidden());
  // An application extension can't be hidden on a plain file, whatever its case, and README has
  // none to hide.
  EXPECT_FALSE(constructorOf(putFile("Mail.APP")).canSetExtensionHidden());
  EXPECT_FALSE(constructorOf(putFile("README")).canSetExtensionHidden());
}

TEST_F(DisplayNames, BundlesGoByTheirLocalizedNames) {
  const std::string fallback(_kQDDefaultLocalizedValueKey);
  const auto named = [](BundleBuilder bundle) {
    return bundle.displayName("Notes").localizedName("en", "Notes: I/O").localizedName("de", "Notizen");
  };
  const std::string application = install(named(BundleBuilder::application("Notes"))).path;
  // The colon in a localized name stays a colon, unlike one in a file name, and the extension on
  // disk is added to the name.
  EXPECT_EQ(constructorOf(application).unlocalizedName(), "Notes: I/O.app");
  EXPECT_EQ(allNamesOf(application), (Names{{"en", "Notes: I/O.app"}, {"de", "Notizen.app"}, {fallback, "Notes.app"}}));

  const std::string pane = named(BundleBuilder("Notes.prefpane")).putIn().path;
  EXPECT_EQ(constructorOf(pane).unlocalizedName(), "Notes: I/O.prefpane");
  EXPECT_EQ(allNamesOf(pane)["de"], "Notizen.prefpane");

  // The bundle is called Mine on disk but Notes in its display name. As the two differ, the
  // localized names are ignored and the name on disk is the only one left.
  const std::string renamed = named(BundleBuilder("Mine.prefpane")).putIn().path;
  EXPECT_EQ(constructorOf(renamed).unlocalizedName(), "Mine.prefpane");
  EXPECT_EQ(allNamesOf(renamed), (Names{{fallback, "Mine.prefpane"}}));
}

}  // namespace
}  // namespace quodra::test
