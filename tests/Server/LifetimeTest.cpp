// The daemon from its start to its end, and what is left of its database at the next start.
#include <csignal>

#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/ServerStatus.h>
#include <quodra/Info/Plugins/ExtensionPoints.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Registration/InstallerItems.h>
#include <tests/Server/Registry.h>

namespace quodra::test {
namespace {

std::string storePath() { return _QDDefaults::sharedInstance().databaseStoreFileURL()->path(); }

// The installer has no record of it, so only a database that was saved and kept still has it after a restart.
void registerStrayApplication() { must(registerApplicationWithDictionary(app("Stray").putIn().item)); }

TEST(Seeding, RegistersEveryKindOfItem) {
  const Dictionary point{{"HYExtension", Dictionary{{"HYExtensionPointName", "Sharing"}}}};
  // One good extension point and one whose value is a number: the bad entry must be skipped
  // without costing the good one. The framework has to be there before the device starts, since
  // seeding is what reads it.
  BundleBuilder("Kit.framework")
      .set("HYExtensionSDK", Dictionary{{"com.example.sharing", point}, {"com.example.broken", 1}})
      .putIn(devicePath("/System/Library/Frameworks"));
  // Editor's plug-in claims to replace the one named in its entitlement. The mark is looked for on
  // the replaced record: com.example.notes.share gets HasOverride, while com.example.mail.share,
  // which nobody names, does not.
  const auto replacing = [](std::string_view name, std::string_view other) {
    return app(name).plugin(BundleBuilder::plugin("Share", "com.example.sharing")
                                .entitlement("com.zorvel.developer.replace-plugin", other));
  };
  RunningDevice device({appWithPlugin("Notes"), app("Notes").placeholder(), app("Soon").placeholder(),
                        replacing("Editor", "com.example.notes.share")},
                       {appWithPlugin("Mail")});

  EXPECT_TRUE(isRegistered("com.example.mail"));
  EXPECT_TRUE(isRegistered("com.example.notes") && hasPlaceholder("com.example.notes"));
  // A placeholder alone does not make an application registered; the two are asked for separately.
  EXPECT_TRUE(!isRegistered("com.example.soon") && hasPlaceholder("com.example.soon"));
  EXPECT_TRUE(_QDExtensionPointFindAndCopySDKDictionary("com.example.sharing").exists());
  EXPECT_FALSE(_QDExtensionPointFindAndCopySDKDictionary("com.example.broken").exists());
  EXPECT_FALSE(pluginRecord("com.example.mail.share").value().flags.has(PluginFlag::HasOverride));
  EXPECT_TRUE(pluginRecord("com.example.notes.share").value().flags.has(PluginFlag::HasOverride));
  // Compared as a whole, so SeedingIncomplete must not be set either: the broken extension point
  // does not make the seed incomplete.
  EXPECT_EQ(_QDGetStatus(), SessionStatus::Running | SessionStatus::Seeded);
}

TEST(Seeding, IsAnnouncedAndHoldsClientsUntilItIsDone) {
  constexpr int kCount = 100;
  for (int i = 0; i < kCount; ++i) app(format("App%03d", i)).putShipped();
  // The order matters: platformd and both observers are up before qdd starts, or the start of
  // seeding could be announced with nobody listening.
  const Daemon platformd("platformd");
  const Queue queue = Queue::serial("test");
  std::vector<std::string> heard;
  const auto hear = [&](const DistributedNotification& notification) { heard.push_back(notification.name); };
  const DistributedObserver start(kQDNotificationDatabaseSeedingStart, queue, hear);
  const DistributedObserver complete(kQDNotificationDatabaseSeedingComplete, queue, hear);

  const Daemon qdd("qdd");
  // There is no polling here. The first question put to qdd must already be answered from the
  // seeded database, down to the last application, app099.
  EXPECT_TRUE(isRegistered(format("com.example.app%03d", kCount - 1)));
  EXPECT_TRUE(fileExists(storePath()));
  // The names are added on the queue, so they are counted there too. Exactly two must arrive, the
  // start before the completion.
  ASSERT_TRUE(eventually([&] { return queue.sync([&] { return heard.size() == 2; }); }));
  EXPECT_EQ(heard.front(), kQDNotificationDatabaseSeedingStart);
}

TEST(Restart, KeepsTheDatabaseWithItsUnsavedChanges) {
  RunningDevice device({app("Notes")});
  const UUID identity = databaseIdentity();
  // Nothing on disk declares this extension point, so after the restart it can only come from the
  // saved database.
  ASSERT_OK(_QDRegisterExtensionPoint(nullptr, {}, "com.example.point", {{"Key", "value"}}));
  device.restartRegistry();
  EXPECT_TRUE(_QDExtensionPointFindAndCopySDKDictionary("com.example.point").exists());

  registerStrayApplication();
  device.restartRegistry();
  // A database that is seeded again gets a new identity, so an equal one shows that the old store
  // was loaded.
  EXPECT_EQ(databaseIdentity(), identity);
  EXPECT_TRUE(isRegistered("com.example.stray"));
  EXPECT_FALSE(_QDDatabaseSentinelGet());
}

TEST(Restart, SeedsAgainWhenTheStoreFileWillNotDo) {
  // Each entry damages the store, or what it is judged by, while the daemon is down. The lambdas
  // capture nothing, which lets them be plain function pointers.
  const std::pair<const char*, void (*)()> spoilers[] = {
      {"another build",
       [] {
         // The changed build stays for the later cases. Their store was written under it, so each
         // of them is turned down for its own reason and not for this one.
         Dictionary facts = must(readDictionaryFile(devicePath(kDeviceFactsPath)));
         facts.set(kBuildVersionFact, "99Z999");
         must(writePropertyListFile(devicePath(kDeviceFactsPath), facts, PropertyListFormat::XML));
       }},
      {"cut short", [] { ASSERT_EQ(::truncate(storePath().c_str(), 4000), 0); }},
      {"overwritten",
       [] {
         Bytes image = must(readFile(storePath()));
         // The length and the first 256 bytes stay as they were, so the damage shows only in what
         // follows them.
         std::fill(image.begin() + 256, image.end(), 0xA5);
         must(writeFileAtomically(storePath(), image));
       }},
      {"crashed the last load",
       [] { ASSERT_OK(_QDDatabaseCreateRecoveryFile(*_QDDefaults::sharedInstance().dbRecoveryFileURL())); }},
  };
  RunningDevice device({app("Notes")});
  for (const auto& [name, spoil] : spoilers) {
    SCOPED_TRACE(name);
    // Taken anew in each round, because the round before left a new database behind.
    const UUID identity = databaseIdentity();
    // The daemon must have ended before the file is touched, since it saves at its end and could
    // write over the damage.
    ASSERT_EQ(device.qdd().stop(), 0);
    spoil();
    device.restartRegistry();
    EXPECT_NE(databaseIdentity(), identity);
    EXPECT_TRUE(isRegistered("com.example.notes"));
  }
}

TEST(Restart, SeedsAgainAfterAnIncompleteSeed) {
  // A container directory with no application in it makes the installer's list incomplete. The
  // seed still registers Notes, but the status records that something could not be read.
  const std::string damaged = must(bundleContainerPath("com.example.damaged"));
  must(makeDirectories(damaged));
  RunningDevice device({app("Notes")});
  EXPECT_TRUE(isRegistered("com.example.notes"));
  EXPECT_TRUE(_QDGetStatus().has(SessionStatus::SeedingIncomplete));

  // Fills the same container, so the next list is complete: the restart must find the application
  // and clear the flag.
  app("Damaged").putInstalled();
  device.restartRegistry();
  EXPECT_TRUE(isRegistered("com.example.damaged"));
  EXPECT_FALSE(_QDGetStatus().has(SessionStatus::SeedingIncomplete));
}

TEST(Restart, RepairsWhatAKilledDaemonHadNotSaved) {
  RunningDevice device({app("Notes"), app("Gone")});
  const UUID identity = databaseIdentity();
  // Kept to tell later whether the daemon saved the change before it was killed.
  const Bytes storeBeforeChange = must(readFile(storePath()));
  const std::string sentinel = _QDDefaults::sharedInstance().dbSentinelFileURL()->path();

  // This change is in the daemon's memory but, if the kill comes in time, not yet in the store.
  // The sentinel file left behind is the sign of that.
  RunningDevice::install(appWithPlugin("Maps"));
  device.qdd().kill();
  if (!fileExists(sentinel)) {  // On a slow machine the save may have come first.
    // A missing sentinel is excused only when the store really differs from the earlier copy. If
    // it does not, the change was neither saved nor marked as unsaved, and the test fails instead
    // of being skipped.
    ASSERT_NE(must(readFile(storePath())), storeBeforeChange);
    GTEST_SKIP() << "The daemon saved before it could be killed.";
  }
  // Removed while no daemon runs, so the repair has to discover both a new application and a
  // vanished one.
  must(removeTree(must(bundleContainerPath("com.example.gone"))));

  device.restartRegistry();
  // The sentinel goes once the repaired database is saved. The second restart then loads that
  // store, so the checks below see what was written and not just what the first restart had in
  // memory. The identity must be the old one: this is a repair, not a new seed.
  ASSERT_TRUE(eventually([&] { return !fileExists(sentinel); }));
  device.restartRegistry();
  EXPECT_EQ(databaseIdentity(), identity);
  EXPECT_TRUE(isRegistered("com.example.notes") && isRegistered("com.example.maps"));
  EXPECT_TRUE(pluginRecord("com.example.maps.share"));
  EXPECT_FALSE(isRegistered("com.example.gone"));
}

TEST(Lifetime, ALanguageChangeEndsTheDaemonWithEverythingSaved) {
  RunningDevice device;
  device.platformd().kill();  // Its return is no language change.
  device.platformd().start();
  registerStrayApplication();

  // The daemon may not have found the new platformd yet.
  ASSERT_TRUE(eventually([&] {
    // Posted again at each poll until qdd has gone, as a single notification sent too early would
    // be lost and the wait would fail.
    postSystemNotification("ZorvelLanguagePreferencesChangedNotification");
    return !device.qdd().isRunning();
  }));
  // Exit code 0 tells an orderly end from a crash, and the cleared sentinel says that no change
  // was left unsaved.
  EXPECT_EQ(device.qdd().waitForExit(), 0);
  EXPECT_FALSE(_QDDatabaseSentinelGet());
  device.restartRegistry();
  EXPECT_TRUE(isRegistered("com.example.stray"));
}

TEST(Lifetime, ASecondDaemonGivesUp) {
  RunningDevice device({app("Notes")});
  // The launch itself must fail, and the first daemon must go on answering.
  EXPECT_FALSE(Daemon::launch("qdd"));
  EXPECT_TRUE(isRegistered("com.example.notes"));
}

}  // namespace
}  // namespace quodra::test
