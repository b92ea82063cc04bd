#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using App = QDApplicationProxy;

TEST(ProxyClient, AsksForANameOncePerSnapshot) {
  const BundleBuilder notes = BundleBuilder::application("Notes");
  RunningDevice device({BundleBuilder(notes).displayName("First")});
  const auto name = [] { return App::applicationProxyForIdentifier("com.example.notes")->localizedName(); };
  EXPECT_EQ(name(), "First");

  RunningDevice::install(BundleBuilder(notes).displayName("Second"));
  EXPECT_EQ(name(), "Second");

  // The save that follows a change is announced too, and outdates the snapshot once more.
  device.restartRegistry();
  EXPECT_EQ(name(), "Second");
  device.qdd().kill();
  const LogCapture log;
  EXPECT_EQ(name(), "Second");
  EXPECT_FALSE(log.contains("Parlon error"));
  EXPECT_EQ(App::applicationProxyForIdentifier("com.example.notes")->localizedShortName(), "Notes");
  EXPECT_TRUE(log.contains("Attempting to get the bundle name"));
}

TEST(ProxyClient, AnApplicationLearnsAboutItselfAndTheAlwaysAllowedOnesOnly) {
  putFile("data/note", "12345");
  const RunningDevice device({BundleBuilder::application("Notes")
                                  .installerValue(itemKeys::kIsContainerized, true)
                                  .installerValue(itemKeys::kDataContainer, fixturePath("data")),
                              BundleBuilder::application("Secret")},
                             {BundleBuilder::application("Mail").identifier("com.zorvel.TesselMail")});
  ChildOptions notes = sandboxed();
  notes.executable = device.bundle("com.example.notes").path + "/Notes";
  runInChild(notes, [] {
    const auto own = std::dynamic_pointer_cast<App>(QDBundleProxy::bundleProxyForCurrentProcess());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->localizedName(), "Notes");
    EXPECT_EQ(own->dynamicDiskUsage(), 5u);
    EXPECT_EQ(App::applicationProxyForIdentifier("com.zorvel.TesselMail")->localizedName(), "Mail");

    const auto secret = App::applicationProxyForIdentifier("com.example.secret");
    EXPECT_FALSE(secret->appState().isValid() || secret->localizedName() || secret->dynamicDiskUsage());
    EXPECT_FALSE(App::applicationProxyForItemID(1));
  });
}

}  // namespace
}  // namespace quodra::test
