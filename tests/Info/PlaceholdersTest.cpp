#include <future>

#include <quodra/Base/Status.h>
#include <quodra/Info/Placeholders.h>
#include <tests/Support/FileFault.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Placeholders : public LocalRegistry {
 protected:
  Result<> write(const URL& source) {
    std::promise<Result<>> done;
    _QDWriteApplicationPlaceholderToURL(source, URL::file(destination), 0,
                                        [&](Result<> outcome) { done.set_value(std::move(outcome)); });
    return done.get_future().get();
  }
  std::vector<std::string> names(const std::string& folder = "") { return must(listDirectory(destination + folder)); }
  Dictionary list(const std::string& file) { return must(readDictionaryFile(destination + file)); }

  const std::string destination = putDirectory("out") + "/placeholder.app";
  BundleBuilder notes = BundleBuilder::application("Notes")
                            .storeMetadata({{"itemId", 5}})
                            .entitlement("may-write")
                            .plugin(BundleBuilder::plugin("Share", "point").entitlement("may-share"));
};

TEST_F(Placeholders, HoldWhatIsNeededToShowAndRestoreAnApplication) {
  notes.localizedName("de", "Notizen").file("de.lproj/Other.strings").file("Assets.car", "art").file("Manual.png");
  const InstalledBundle app = install(notes.set("RBBundleIconFiles", Array{"Icon", "Notes"}).file("Icon@2x.png"));
  must(setFileMode(app.path, 0750));
  ASSERT_OK(write(app.url()));

  EXPECT_THAT(names(), ElementsAre("Assets.car", "Icon@2x.png", "Info.plist", "MelotraMetadata.plist",
                                   "PlaceholderEntitlements.plist", "PlugIns", "de.lproj"));
  EXPECT_THAT(names("/de.lproj"), ElementsAre("InfoPlist.strings"));
  EXPECT_THAT(names("/PlugIns/Share.appex"), ElementsAre("Info.plist", "PlaceholderEntitlements.plist"));
  EXPECT_EQ(contentsOf(destination + "/Assets.car"), "art");
  EXPECT_EQ(list("/Info.plist")["IsPlaceholder"], true);
  EXPECT_EQ(list("/Info.plist")["QDInstallType"], 7);
  EXPECT_EQ(list("/MelotraMetadata.plist")["itemId"], 5);
  EXPECT_TRUE(list("/PlaceholderEntitlements.plist").contains("may-write"));
  EXPECT_TRUE(list("/PlugIns/Share.appex/PlaceholderEntitlements.plist").contains("may-share"));
  EXPECT_EQ(must(fileStatus(destination + "/de.lproj")).st_mode & ALLPERMS, 0750u);
}

TEST_F(Placeholders, TakeNothingFromOutsideTheBundle) {
  const BuiltBundle app = notes.set("RBBundleLocalizations", Array{"../../escape"}).putIn();
  putLink(app.path + "/Assets.car", putFile("secret/InfoPlist.strings", "secret"));
  putLink(app.path + "/de.lproj", scratchPath("secret"));
  ASSERT_OK(write(app.url()));

  EXPECT_THAT(names(), ElementsAre("Info.plist", "de.lproj"));
  EXPECT_THAT(names("/de.lproj"), IsEmpty());
  EXPECT_FALSE(fileExists(scratchPath("escape.lproj")));
}

TEST_F(Placeholders, AreWholeOrAbsentWhicheverWriteFails) {
  const InstalledBundle app = install(notes);
  for (int failing = 1;; ++failing) {
    const FileFault fault(failing);
    if (write(app.url())) break;
    ASSERT_THAT(must(listDirectory(scratchPath("out"))), IsEmpty()) << "write " << failing;
  }
  EXPECT_THAT(names(), ElementsAre("Info.plist", "MelotraMetadata.plist", "PlaceholderEntitlements.plist", "PlugIns"));
  EXPECT_THAT(names("/PlugIns/Share.appex"), ElementsAre("Info.plist", "PlaceholderEntitlements.plist"));
}

TEST_F(Placeholders, AreRefusedForAnythingButAnApplicationOrAPlugIn) {
  EXPECT_FAILS(write(*URL::parse("https://example.com/Notes.app")), Status::BadParameter);
  EXPECT_FAILS(write(URL::file(putFile("File.app"))), Status::NotADirectory);
  EXPECT_FAILS(write(BundleBuilder("Kit.framework").putIn().url()), Status::NotRegistrable);
  EXPECT_FAILS(write(URL::file(putDirectory("Empty.app"))), Status::NoRecord);
  EXPECT_THAT(must(listDirectory(scratchPath("out"))), IsEmpty());
}

}  // namespace
}  // namespace quodra::test
