/*
 * Exercises the calls that change the registry: registering and unregistering, rebuilding,
 * synchronising with the installer and marking the seed. Each test starts a RunningDevice, changes
 * the files or calls the service, and then reads the registry back as a client would. Calls that
 * need an entitlement or another user are made from child processes, because the test process
 * itself has no such entitlement. Where a call returns before its work is done, the test polls for
 * a sign of the end before it checks the rest.
 */
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Session/ServerStatus.h>
#include <quodra/Info/Messages.h>
#include <quodra/Info/Plugins/ExtensionPoints.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Server/Registration/ItemRegistration.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Functions/Initialization.h>
#include <quodra/Workspace/Registration/ApplicationRemoval.h>
#include <quodra/Workspace/Registration/InstallerItems.h>
#include <tests/Server/Registry.h>

namespace quodra::test {
namespace {

// Fails with NotPermitted in a process without kQDUpdateDatabasesEntitlement, so the tests that
// want it to work call it in an entitled child.
Result<> rebuild() { return _QDDModifyService.call(messages::rebuildApplicationDatabases, false, false, false); }

// Only the files go. The record stays in the registry until a rebuild or a synchronisation
// compares it with the installer's list.
void uninstallBehindTheRegistry(std::string_view identifier) {
  must(removeTree(must(bundleContainerPath(identifier))));
}

TEST(ModifyService, AChangeIsSeenAtOnceByEveryClient) {
  RunningDevice device;
  const Queue queue = Queue::serial("test");
  std::optional<Dictionary> announced;
  const DistributedObserver observer(kApplicationRegisteredNotification, queue,
                                     [&](const DistributedNotification& heard) { announced = heard.userInfo; });
  // Runs in each child and checks three times: absent, present, absent. Each check waits for the
  // parent's signal and answers with one, so expectEverywhere has to be called exactly three
  // times, in that order, or the two sides lose step. The children live through all the changes,
  // so a stale view would show.
  const auto watch = [] {
    for (const bool isThere : {false, true, false}) {
      parent().wait();
      EXPECT_EQ(GXTypeIsDeclared("com.example.map"), isThere);
      parent().signal();
    }
  };
  ChildProcess mapping({}, watch);
  ChildProcess application(sandboxed(), watch);
  const auto expectEverywhere = [&](bool isThere) {
    EXPECT_EQ(isRegistered("com.example.atlas"), isThere);
    // Nothing polls here: once the call that made the change has returned, each process must see
    // it at its very next question.
    for (const ChildProcess* child : {&mapping, &application}) {
      child->signal();
      child->wait();
    }
  };

  expectEverywhere(false);
  RunningDevice::install(app("Atlas").exportedType("com.example.map", {"public.data"}), itemTypes::kSystem);
  expectEverywhere(true);
  EXPECT_OK(_QDUnregisterAppWithBundleID("com.example.atlas", PlaceholdersOnly::No).result);
  expectEverywhere(false);
  // The observer sets the value on the queue, so it is looked at there until it has arrived.
  ASSERT_TRUE(eventually([&] { return queue.sync([&] { return announced.has_value(); }); }));
  EXPECT_THAT(announced->description(), testing::HasSubstr("com.example.atlas"));
}

TEST(ModifyService, IsOutOfReachOfApplicationsAndOtherUsers) {
  RunningDevice device({app("Notes")});
  // Reading still works for these callers. The status must say Seeded afterwards, which shows that
  // the refused call changed nothing.
  const auto expectOutOfReach = [] {
    EXPECT_FALSE(_QDSetDatabaseIsSeeded(false));
    EXPECT_TRUE(_QDGetStatus().has(SessionStatus::Seeded));
  };
  runInChild(sandboxed(), expectOutOfReach);
  // Placed between the two children: the sandboxed one is checked on every run, the other user
  // only where the test runs as root.
  SKIP_UNLESS_ROOT();
  runInChild(asUser(), expectOutOfReach);
}

// There the registry can only be read: the service is not there to be reached at all.
TEST(ModifyService, IsNotOfferedInTheSyncBubble) {
  RunningDevice device({app("Notes")}, {}, {"RUNNING_IN_SYNC_BUBBLE=1"});
  const Result<> refused = _QDDModifyService.call(messages::setDatabaseIsSeeded, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(isConnectionError(refused.error())) << refused.error();
  EXPECT_TRUE(_QDGetStatus().has(SessionStatus::Seeded));
  EXPECT_TRUE(isRegistered("com.example.notes"));
}

TEST(ModifyService, RefusesBadAndUnentitledRequests) {
  RunningDevice device({app("Notes")});
  const UUID identity = databaseIdentity();
  const URL url = device.bundle("com.example.notes").url();
  QDRegistrationInfo old(RegistrationAction::Bundle, QDBundleClass::Application, {}, {}, {});
  // One below the current version. The request must be turned down as a whole and not read as if
  // it were current.
  old.version = kRegistrationInfoVersion - 1;

  EXPECT_FAILS(_QDRegisterItemInfo(old, Data(), std::nullopt, url, nullptr), Status::ServerCommunication);
  EXPECT_FAILS(_QDUnregisterBundle(nullptr, UnitID()), Status::BadParameter);
  EXPECT_FAILS(_QDDModifyService.call(messages::updateContainerUnit, {}), Status::BadParameter);
  // A well-formed URL that names no file is a bad parameter, while a file URL to a missing path is
  // a file not found.
  EXPECT_FAILS(_QDDModifyService.call(messages::registerContainerURL, *URL::parse("tel:1")), Status::BadParameter);
  EXPECT_FAILS(_QDDModifyService.call(messages::registerContainerURL, URL::file("/no/such")), Status::FileNotFound);
  // From here on the requests are well formed, and it is the missing entitlement that refuses
  // them. The unchanged identity at the end shows that the refused reset did not replace the
  // database.
  EXPECT_FAILS(_QDSetContentTypeHandler("public.text", kAllRoles, "com.example.notes", 0), Status::NotPermitted);
  EXPECT_FAILS(_QDRemoveSchemeHandler("notes"), Status::NotPermitted);
  EXPECT_FAILS(_QDResetServer(), Status::NotPermitted);
  EXPECT_FAILS(rebuild(), Status::NotPermitted);
  EXPECT_EQ(databaseIdentity(), identity);
}

TEST(ModifyService, RegistersVolumesPluginsAndExtensionPoints) {
  RunningDevice device({appWithPlugin("Notes")});
  const BuiltBundle& plugin = device.bundle("com.example.notes").plugins.front();

  // The plug-in's volume is known already, so registering it must answer the same unit that the
  // plug-in's record holds.
  const ContainerUnit volume = must(_QDDModifyService.call(messages::registerContainerURL, plugin.url()));
  EXPECT_EQ(volume, pluginRecord(plugin.identifier).value().container);
  EXPECT_EQ(must(_QDDModifyService.call(messages::updateContainerUnit, volume)).size(), sizeof(QDContainerData));

  EXPECT_OK(_QDUnregisterPluginsAtURL(plugin.url()));
  EXPECT_FALSE(pluginRecord(plugin.identifier));
  // The record has just gone, so a second removal is an error and not a silent success.
  EXPECT_FAILS(_QDUnregisterPluginsAtURL(plugin.url()), Status::NoRecord);
  EXPECT_OK(_QDRegisterPluginWithInfo(plugin.url(), nullptr));
  EXPECT_TRUE(pluginRecord(plugin.identifier));

  EXPECT_OK(_QDRegisterExtensionPoint(nullptr, {}, "com.example.point", {{"Key", "value"}}));
  EXPECT_EQ(_QDExtensionPointFindAndCopySDKDictionary("com.example.point")["Key"], "value");
  EXPECT_OK(_QDUnregisterExtensionPoint(nullptr, "com.example.point", std::nullopt));
  EXPECT_FALSE(_QDExtensionPointFindAndCopySDKDictionary("com.example.point").exists());
}

TEST(Rebuild, FollowsTheInstallerAndReportsAnIncompleteList) {
  RunningDevice device({app("Notes"), app("Gone")});
  const ChildOptions rebuilder = entitled({{kQDUpdateDatabasesEntitlement, true}});
  uninstallBehindTheRegistry("com.example.gone");
  app("Maps").putInstalled();
  // One application was removed and one added without the registry being told; the rebuild has to
  // find both.
  runInChild(rebuilder, [] { EXPECT_OK(rebuild()); });
  EXPECT_TRUE(isRegistered("com.example.notes") && isRegistered("com.example.maps"));
  EXPECT_FALSE(isRegistered("com.example.gone"));

  must(makeDirectories(must(bundleContainerPath("com.example.damaged"))));
  // An incomplete list makes the call fail, but the database stays in use: Seeded remains set,
  // with SeedingIncomplete beside it.
  runInChild(rebuilder, [] { EXPECT_FAILS(rebuild(), Status::GenericFailure); });
  EXPECT_TRUE(_QDGetStatus().hasAll(SessionStatus::Seeded | SessionStatus::SeedingIncomplete));
}

TEST(Rebuild, TakesTurnsWithOthersAndWithSynchronisations) {
  std::vector<BundleBuilder> applications;
  for (int i = 0; i < 10; ++i) applications.push_back(appWithPlugin(format("App%d", i)));
  RunningDevice device(applications);
  // Two processes run this side by side, five rounds each. A rebuild that meets another one must
  // wait its turn and still succeed, and the question in between must be answered.
  const auto churn = [] {
    for (int i = 0; i < 5; ++i) {
      _QDSyncWithStowline();
      EXPECT_OK(rebuild());
      GXTypeIsDeclared("public.data");
    }
  };
  ChildProcess first(entitled({{kQDUpdateDatabasesEntitlement, true}}), churn);
  runInChild(entitled({{kQDUpdateDatabasesEntitlement, true}}), churn);
  first.join();
  for (int i = 0; i < 10; ++i) {
    // A sweep that ran against another's half-finished work would have dropped some of these
    // records.
    EXPECT_TRUE(isRegistered(format("com.example.app%d", i)) && pluginRecord(format("com.example.app%d.share", i)));
  }
  EXPECT_OK(_QDValidateDatabase());
}

TEST(Rebuild, FollowsTheRequestForAStoreThatIsNotSeeded) {
  RunningDevice device({app("Notes")});
  const UUID identity = databaseIdentity();
  // Resetting takes an entitlement of its own, other than the one for rebuilding.
  runInChild(entitled({{kQDCanResetServerStoreEntitlement, true}}),
             [] { EXPECT_OK(QDInit(QDInitFlag::ResetDatabase)); });
  // The call returns with a store that is not seeded, and Notes comes back later. So the status is
  // checked at once, while the application is polled for.
  EXPECT_FALSE(_QDGetStatus().has(SessionStatus::Seeded));
  EXPECT_TRUE(eventually([] { return isRegistered("com.example.notes"); }));
  EXPECT_NE(databaseIdentity(), identity);
}

TEST(Synchronization, RegistersWhatIsMissingButSweepsOnlyAfterACompleteList) {
  RunningDevice device({app("Notes"), app("Gone")});
  const std::string damaged = must(bundleContainerPath("com.example.damaged"));
  must(makeDirectories(damaged));
  uninstallBehindTheRegistry("com.example.gone");
  appWithPlugin("Maps").putInstalled();
  app("Notes").placeholder().putInstalled();

  _QDSyncWithStowline();
  // The synchronisation goes on after the call has returned, and this flag is the sign that it is
  // through. The checks below do not poll, so they must come after it.
  ASSERT_TRUE(eventually([] { return _QDGetStatus().has(SessionStatus::SeedingIncomplete); }));
  EXPECT_TRUE(isRegistered("com.example.maps") && pluginRecord("com.example.maps.share"));
  EXPECT_TRUE(hasPlaceholder("com.example.notes"));
  // Its files are gone, but with a damaged container in the list a missing application may just be
  // one that could not be read. Nothing is swept until a list is complete.
  EXPECT_TRUE(isRegistered("com.example.gone"));

  must(removeTree(damaged));
  _QDSyncWithStowline();
  EXPECT_TRUE(eventually([&] { return !isRegistered("com.example.gone"); }));
  EXPECT_TRUE(isRegistered("com.example.notes") && isRegistered("com.example.maps"));
}

TEST(Initialization, MarksTheBeginningAndTheEndOfSeeding) {
  RunningDevice device;
  // A bit that the function does not implement is refused and not ignored.
  EXPECT_FAILS(QDInit(Flags<QDInitFlag>::fromBits(1)), Status::Unimplemented);
  EXPECT_OK(QDInit(QDInitFlag::ValidateDatabase | QDInitFlag::SeedingBegins));
  // Beginning a seed also takes away the Seeded flag that the device started with.
  EXPECT_EQ(_QDGetStatus(), SessionStatus::Running | SessionStatus::SeedingInProgress);
  // With both flags in one call the end wins: Seeded is set and SeedingInProgress is gone.
  EXPECT_OK(QDInit(QDInitFlag::SeedingBegins | QDInitFlag::SeedingIsComplete));
  EXPECT_EQ(_QDGetStatus(), SessionStatus::Running | SessionStatus::Seeded);
}

}  // namespace
}  // namespace quodra::test
