/*
 * Checks three small helpers: matching a bookmark against a node, printing registration warnings
 * in groups, and stopping a process that is not the daemon. The last two depend on state kept for
 * the whole process, so the order of the calls in their tests matters.
 */
#include <quodra/Base/Bundles/RegistrationWarning.h>
#include <quodra/Base/FSNode/AliasMatching.h>
#include <quodra/Base/ServerAssertion.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

using test::must;
using test::scratchPath;

// Asks for no existing file, so the warnings test can name paths that it never creates.
FSNode nodeAt(std::string_view name) { return must(FSNode::createWithFileSystemRepresentation(scratchPath(name))); }

TEST(AliasMatching, ComparesCanonicalPaths) {
  ASSERT_OK(makeDirectories(scratchPath("real/A.app")));
  ASSERT_OK(makeSymbolicLink("real", scratchPath("link")));
  const Bytes bookmark = must(nodeAt("real/A.app").bookmarkData());
  // The bookmark holds the path below real, so the node reached through the link matches only once
  // its own path is made canonical.
  EXPECT_TRUE(_QDAliasMatchesNode(bookmark, nodeAt("link/A.app")));
  EXPECT_FALSE(_QDAliasMatchesNode(bookmark, nodeAt("real")));
  EXPECT_FALSE(_QDAliasMatchesNode({}, nodeAt("real")));
}

TEST(RegistrationWarning, OneHeadingForEachRunOfWarnings) {
  testing::internal::CaptureStderr();
  _QDRegistrationWarning(nodeAt("a"), "one");
  _QDRegistrationWarning(nodeAt("a"), "two");
  _QDRegistrationWarning(nodeAt("b"), "three");
  // Without this the fourth warning, for the same path as the third, would follow it with no
  // heading of its own.
  forgetLastRegistrationWarning();
  _QDRegistrationWarning(nodeAt("b"), "four");

  const auto heading = [](const char* name) {
    return "*** Error(s) found while registering path " + scratchPath(name) + ":\n";
  };
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            heading("a") + "    one\n    two\n" + heading("b") + "    three\n" + heading("b") + "    four\n");
}

TEST(ServerAssertion, StopsAnyProcessButTheDaemon) {
  // The death test runs its statement in a child process, so this one goes on. It has to come
  // before setServer, after which the assertion passes.
  EXPECT_DEATH(_QDAssertRunningInServer("seed"), "Must call seed from within the Quodra daemon");
  _QDDefaults::sharedInstance().setServer(true);
  _QDAssertRunningInServer();
}

}  // namespace
}  // namespace quodra
