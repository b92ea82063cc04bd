#include <quodra/Base/Bundles/BundleUtilities.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

using test::scratchPath;
using testing::ElementsAre;

TEST(BundleUtilities, RelativePathsEndAtComponents) {
  const URL base = URL::file("/a/b", true);
  EXPECT_EQ(XRBURLCopyRelativeFileSystemPath(base, URL::file("/a/b/c.txt")), "c.txt");
  EXPECT_EQ(XRBURLCopyRelativeFileSystemPath(base, URL::file("/a/b/c/d", true)), "c/d/");
  EXPECT_EQ(XRBURLCopyRelativeFileSystemPath(base, URL::file("/a/bc/d")), std::nullopt);
}

TEST(BundleUtilities, WalksADirectory) {
  ASSERT_OK(makeDirectories(scratchPath("top/A.app")));
  ASSERT_OK(makeDirectories(scratchPath("top/B.app")));
  ASSERT_OK(makeSymbolicLink(".", scratchPath("top/loop")));
  ASSERT_OK(writePropertyListFile(scratchPath("top/A.app/Info.plist"), Dictionary{{kRBBundleIdentifierKey, "a.b"}},
                                  PropertyListFormat::XML));
  const URL top = URL::file(scratchPath("top"), true);
  const auto walk = [&](const URL& start, EnumerationDepth depth, size_t limit) {
    std::vector<std::string> seen;
    XRBURLEnumerate(start, depth, [&](const Result<URL>& item) {
      seen.push_back(item ? XRBURLCopyRelativeFileSystemPath(top, *item).value() : "error");
      return seen.size() < limit;
    });
    return seen;
  };
  EXPECT_THAT(walk(top, EnumerationDepth::Descendants, 9), ElementsAre("A.app/", "A.app/Info.plist", "B.app/", "loop"));
  EXPECT_THAT(walk(top, EnumerationDepth::Descendants, 2), ElementsAre("A.app/", "A.app/Info.plist"));
  EXPECT_THAT(walk(top, EnumerationDepth::Children, 9), ElementsAre("A.app/", "B.app/", "loop"));
  EXPECT_THAT(walk(top.appendingPathComponent("gone"), EnumerationDepth::Children, 9), ElementsAre("error"));

  EXPECT_EQ(XRBBundleCreateBundlesFromDirectory(top, "app").size(), 2u);
  EXPECT_EQ(XRBBundleCreateBundlesFromDirectory(top).size(), 1u);
}

}  // namespace
}  // namespace quodra
