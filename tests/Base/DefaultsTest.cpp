#include <unistd.h>

#include <cstdlib>

#include <quodra/Base/Defaults.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

_QDDefaults& defaults() { return _QDDefaults::sharedInstance(); }

TEST(Defaults, FilesLieInTheirContainers) {
  const std::string system = devicePath("/var/containers/System/com.zorvel.qdd/Library/Caches/");
  EXPECT_EQ(defaults().databaseStoreFileURL()->path(), system + "com.zorvel.Quodra-221-v2.twstore");
  EXPECT_THAT(defaults().identifiersFileURL()->path(), HasSubstr("/systemgroup.com.zorvel.qdd/Library/Caches/"));
  EXPECT_THAT(defaults().securePeferencesFileURL()->path(), StartsWith(must(userDirectory())));
  EXPECT_THAT(defaults().debugDescription(), HasSubstr("\thasServer: YES\n"));
}

TEST(Defaults, EnvironmentValuesAreNeverFormats) {
  ::setenv("QD_DATABASE_DIR", "/elsewhere", 1);
  ::setenv("QD_NAME_PREFIX", "%s%n", 1);
  ::setenv("QDD_SERVICE_BASE", "%@", 1);
  EXPECT_EQ(defaults().databaseStoreFileURL()->path(), "/elsewhere/%s%n-221-v2.twstore");
  EXPECT_EQ(defaults().dbSentinelFileURL()->path(), "/elsewhere/com.zorvel.Quodra.dirty");
  EXPECT_EQ(defaults().serviceNameForConnectionType(QDDConnectionType::InstallProgress), "%@.parlon");
  EXPECT_EQ(defaults().serviceNameForConnectionType(static_cast<QDDConnectionType>(9)), std::nullopt);
}

TEST(Defaults, AContainerPathThatDoesNotFitIsNoContainer) {
  ::setenv("QD_DATABASE_DIR", ("/" + std::string(1023, 'a')).c_str(), 1);
  EXPECT_FALSE(defaults().systemContainerURL());
  EXPECT_FALSE(defaults().databaseStoreFileURL());
}

TEST(Defaults, SystemUsersAreSetApart) {
  struct Case {
    uid_t user, proxy;
    bool persistent;
  };
  for (const Case& c : {Case{99, 0, false}, Case{100, 0, true}, Case{299, 0, true}, Case{300, 300, true},
                        Case{4294967293, 4294967293, true}, Case{4294967294, 0, false}}) {
    setEffectiveUserIDForTesting(c.user);
    EXPECT_EQ(_QDDefaults::proxyUIDForUID(c.user), c.proxy) << c.user;
    EXPECT_EQ(_QDDefaults::Detected::hasPersistentPreferences(), c.persistent) << c.user;
  }
}

TEST(Defaults, OnlyARootProcessFollowsItsEffectiveUser) {
  setEffectiveUserIDForTesting(501);
  EXPECT_EQ(defaults().proxyUIDForCurrentEffectiveUID(), 501u);
  setEffectiveUserIDForTesting(502);
  EXPECT_EQ(defaults().proxyUIDForCurrentEffectiveUID(), ::getuid() == 0 ? 502u : 501u);
}

TEST(Defaults, TheSyncBubbleIsSticky) {
  for (const auto& [value, inside] : {std::pair{"2", false}, {"1", true}, {"0", true}}) {
    ::setenv("RUNNING_IN_SYNC_BUBBLE", value, 1);
    EXPECT_EQ(_QDDefaults::Detected::inSyncBubble(), inside) << value;
  }
}

TEST(Defaults, TheDaemonHasASecretAndNoServer) {
  ::setenv("QD_NO_SERVER", "", 1);
  EXPECT_FALSE(defaults().hasServer());
  defaults().setHasServer(true);
  EXPECT_TRUE(defaults().hasServer());
  EXPECT_DEATH(defaults().HMACSecret(), "Must call HMACSecret from within the Quodra daemon");

  defaults().setServer(true);
  EXPECT_FALSE(defaults().hasServer());
  EXPECT_EQ(defaults().HMACSecret().size(), 32u);
}

TEST(Defaults, InternalBuildsHeedPreferencesAtEachCall) {
  ASSERT_OK(writePropertyListFile(devicePath(kDeviceFactsPath), Dictionary{{kInternalBuildFact, true}},
                                  PropertyListFormat::XML));
  EXPECT_FALSE(defaults().isInFGTestRigInsecure());
  EXPECT_FALSE(defaults().abortIfMayNotMapDatabase());
  ASSERT_OK(Preferences::ofCurrentApplication().setValue("QDAbortIfMayNotMapDatabase", true));
  EXPECT_TRUE(defaults().abortIfMayNotMapDatabase());
}

TEST(Defaults, OtherBuildsIgnoreThosePreferences) {
  ASSERT_OK(Preferences::ofCurrentApplication().setValue("QDDisableDatabaseSandboxExceptions", true));
  EXPECT_TRUE(defaults().issueSandboxExceptionsIfMayNotMapDatabase());
}

}  // namespace
}  // namespace quodra::test
