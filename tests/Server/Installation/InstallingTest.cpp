// The workspace, the daemon and the device's own installer together.
#include <algorithm>

#include <quodra/Base/Services/Service.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/Grants.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Workspace/WorkspaceError.h>
#include <tests/Server/Installation/Installing.h>
#include <tests/Server/Opening/LaunchRecorder.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;

class Installing : public testing::Test {
 protected:
  Installing() { becomeInstaller(); }

  static Result<> install(const BundleBuilder& bundle, const Dictionary& options = {}) {
    return workspace().installApplication(bundle.putIn().url(), options);
  }

  // So that all the registry knows comes from the installer's records.
  void seedAgain() {
    EXPECT_EQ(device.qdd().stop(), 0);
    must(removeTree(_QDDefaults::sharedInstance().systemContainerURL()->path()));
    device.restartRegistry();
    _QDContextInvalidate().ignore();
  }

  RunningDevice device{{}, {app("Mail")}};
};

TEST_F(Installing, OneProcessInstallsUpgradesAndUninstallsWhileAnotherObserves) {
  const auto observer = observe();
  const auto plugInObserver = observe(kPluginCallbacks);
  const URL first = appWithPlugin("Notes").version("1").file("Bulk", std::string(2 << 20, 'x')).putIn("1").url();
  const URL second =
      app("Notes").version("2").plugin(BundleBuilder::plugin("Today", "com.example.today")).putIn("2").url();
  ChildProcess installer(
      entitled(installerEntitlements()),
      [](URL one, URL two) {
        std::vector<int64_t> percents;
        EXPECT_OK(workspace().installApplication(one, {}, [&](const Dictionary& report) {
          percents.push_back(report[QDPercentCompleteKey].integer().value_or(-1));
        }));
        EXPECT_TRUE(installed(kNotes)->isInstalled());
        parent().send(percents);
        parent().wait();
        EXPECT_OK(workspace().installApplication(two, named(kNotes)));
        parent().wait();
        EXPECT_EQ(must(workspace().uninstallApplication(kNotes)), UninstallOutcome::Uninstalled);
        EXPECT_FALSE(installed(kNotes)->isInstalled());
        EXPECT_EQ(must(workspace().uninstallApplication(kNotes, {{QDUninstallPlaceholdersOnlyKey, true}})),
                  UninstallOutcome::NothingToUninstall);
      },
      first, second);

  const auto percents = installer.receive<std::vector<int64_t>>();
  ASSERT_GT(percents.size(), 5u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  EXPECT_THAT(heard(observer, 1), ElementsAre("DidInstall com.example.notes"));
  EXPECT_EQ(installed(kNotes)->bundleVersion(), "1");
  EXPECT_THAT(heard(plugInObserver, 1), ElementsAre("PluginsDidInstall com.example.notes.share"));
  EXPECT_TRUE(pluginRecord(kNotes + ".share"));
  const std::string document = putFile(installed(kNotes)->dataContainerURL()->path() + "/Documents/Diary");

  installer.signal();
  EXPECT_THAT(heard(observer, 2), ElementsAre("WillInstall com.example.notes", "DidInstall com.example.notes"));
  EXPECT_EQ(installed(kNotes)->bundleVersion(), "2");
  EXPECT_THAT(heard(plugInObserver, 2),
              ElementsAre("PluginsWillUninstall com.example.notes.share", "PluginsDidInstall com.example.notes.today"));
  EXPECT_FALSE(pluginRecord(kNotes + ".share"));
  EXPECT_TRUE(fileExists(document));

  installer.signal();
  EXPECT_THAT(heard(observer, 2), ElementsAre("WillUninstall com.example.notes", "DidUninstall com.example.notes"));
  EXPECT_FALSE(installed(kNotes)->appState().isValid());
  EXPECT_THAT(heard(plugInObserver, 2), ElementsAre("PluginsWillUninstall com.example.notes.today",
                                                    "PluginsDidUninstall com.example.notes.today"));
  EXPECT_FALSE(pluginRecord(kNotes + ".today"));
  EXPECT_FALSE(fileExists(document));
}

// Each change is acknowledged and qdd killed at once: the observer hears of it once, from qdd before it died or, after
// the restart, from what the process finds changed.
TEST_F(Installing, AnObserverHearsEveryChangeAcknowledgedAroundAKillOfTheDaemon) {
  const auto observer = observe(ObserverCallback::DidInstall | ObserverCallback::DidUninstall);
  const URL versions[] = {app("Notes").version("1").putIn("1").url(), app("Notes").version("2").putIn("2").url()};
  for (int round = 0; round < 9; ++round) {
    const int step = round % 3;  // Installs, upgrades, uninstalls.
    SCOPED_TRACE(format("round %@", round));
    if (step < 2) {
      ASSERT_OK(workspace().installApplication(versions[step], named(kNotes)));
    } else {
      ASSERT_EQ(must(workspace().uninstallApplication(kNotes)), UninstallOutcome::Uninstalled);
    }
    device.qdd().kill();
    device.restartRegistry();
    EXPECT_EQ(observer->next(), format("%@ %@", step < 2 ? "DidInstall" : "DidUninstall", kNotes));
  }
  ObserverConnection::shared().ping();
  EXPECT_THAT(observer->untaken(), testing::IsEmpty());
}

TEST_F(Installing, APlaceholderBecomesAnApplicationAndItsProgressRisesToTheEnd) {
  const auto observer = observe();
  ASSERT_OK(install(app("Notes").withoutExecutable(), asPlaceholder(kNotes)));
  ASSERT_OK(install(app("Notes").withoutExecutable(), asPlaceholder(kNotes)));
  EXPECT_THAT(heard(observer, 2),
              ElementsAre("InstallsDidStart com.example.notes", "InstallsDidUpdateIcon com.example.notes"));
  EXPECT_TRUE(placeholder(kNotes)->isPlaceholder());
  EXPECT_FALSE(installed(kNotes)->appState().isValid());

  std::shared_ptr<Progress> progress;
  ASSERT_TRUE(eventually([&] { return (progress = workspace().installProgressForBundleID(kNotes)) != nullptr; }));
  const auto observation = progress->observe([](const ProgressValues& before, const ProgressValues& after) {
    EXPECT_GE(after.completedUnitCount, before.completedUnitCount);
  });
  runInChild(
      entitled(installerEntitlements()),
      [](URL package) { EXPECT_OK(workspace().installApplication(package, named(kNotes))); },
      app("Notes").putIn().url());

  EXPECT_THAT(heard(observer, 1), ElementsAre("DidInstall com.example.notes"));
  EXPECT_TRUE(installed(kNotes)->isInstalled());
  EXPECT_FALSE(hasPlaceholder(kNotes));
  EXPECT_TRUE(eventually([&] { return installState(*progress) == QDInstallState::Finished; }));
  EXPECT_EQ(progress->completedUnitCount(), 100);
}

TEST_F(Installing, AParallelPlaceholderComesAndGoesBesideItsApplication) {
  ASSERT_OK(install(appWithPlugin("Notes").version("1")));
  ASSERT_OK(install(app("Notes").version("2"), asPlaceholder(kNotes)));
  ASSERT_OK(workspace().updatePlaceholderMetadataForApp(kNotes, QDInstallType::AutomaticUpdate, 3));
  for (int round = 0; round < 2; ++round) {
    if (round == 1) seedAgain();
    EXPECT_TRUE(installed(kNotes)->hasParallelPlaceholder());
    EXPECT_EQ(installed(kNotes)->bundleVersion(), "1");
    EXPECT_EQ(installed(kNotes)->installFailureReason(), 0u);
    EXPECT_EQ(placeholder(kNotes)->bundleVersion(), "2");
    EXPECT_EQ(QDInstallType{placeholder(kNotes)->installType()}, QDInstallType::AutomaticUpdate);
    EXPECT_EQ(placeholder(kNotes)->installFailureReason(), 3u);
  }

  ASSERT_OK(workspace().uninstallApplication(kNotes, {{QDParallelPlaceholderOnlyIfExistsKey, true}}));
  EXPECT_FALSE(hasPlaceholder(kNotes));
  EXPECT_FALSE(installed(kNotes)->hasParallelPlaceholder());
  EXPECT_TRUE(pluginRecord(kNotes + ".share"));
}

TEST_F(Installing, ADowngradeKeepsTheDataForTheWayBack) {
  EXPECT_FAILS(workspace().downgradeApplicationToPlaceholder(kNotes), WorkspaceError::DowngradeFailed);
  ASSERT_OK(install(appWithPlugin("Notes")));
  const std::string executable = installed(kNotes)->bundleURL()->path() + "/Notes";
  const std::string document = putFile(installed(kNotes)->dataContainerURL()->path() + "/Documents/Diary");
  const auto observer = observe();

  ASSERT_OK(workspace().downgradeApplicationToPlaceholder(kNotes));
  EXPECT_THAT(heard(observer, 2), ElementsAre("WillUninstall com.example.notes", "InstallsDidStart com.example.notes"));
  EXPECT_FALSE(installed(kNotes)->appState().isValid());
  EXPECT_EQ(QDInstallType{placeholder(kNotes)->installType()}, QDInstallType::AutomaticDowngrade);
  EXPECT_FALSE(fileExists(executable));
  EXPECT_FAILS(workspace().downgradeApplicationToPlaceholder(kNotes), WorkspaceError::DowngradeFailed);

  ASSERT_OK(workspace().initiateProgressForApp(kNotes, QDInstallType::StoreDownload));
  EXPECT_THAT(heard(observer, 1), ElementsAre("InstallsDidStart com.example.notes"));
  EXPECT_EQ(QDInstallType{placeholder(kNotes)->installType()}, QDInstallType::StoreDownload);
  ASSERT_OK(install(appWithPlugin("Notes"), named(kNotes)));
  EXPECT_TRUE(installed(kNotes)->isInstalled());
  EXPECT_TRUE(fileExists(document));
}

TEST_F(Installing, APackageOfAnotherIdentifierClearsOnlyThePlaceholderThatAnnouncedIt) {
  ASSERT_OK(install(app("Notes")));
  ASSERT_OK(install(app("Notes"), asPlaceholder(kNotes)));
  ASSERT_OK(install(app("Memo"), named(kNotes)));
  EXPECT_TRUE(eventually([] { return !hasPlaceholder(kNotes); }));
  EXPECT_TRUE(installed(kNotes)->isInstalled());
  EXPECT_TRUE(installed("com.example.memo")->isInstalled());
}

TEST_F(Installing, RefusalsChangeNothing) {
  ASSERT_OK(install(app("Notes").version("1")));
  const URL package = app("Notes").version("2").putIn().url();
  const auto observer = observe();
  const auto sequenceNumber = workspace().getKnowledgeUUID().sequenceNumber;

  runInChild(
      entitled({}),
      [](URL url) {
        EXPECT_FAILS(workspace().installApplication(url), Status::NotPermitted);
        EXPECT_FAILS(workspace().uninstallApplication(kNotes), Status::NotPermitted);
        EXPECT_FAILS(workspace().updateMelotraMetadataWithData(asBytes("<plist><dict/></plist>"), kNotes),
                     Status::NotPermitted);
      },
      package);
  runInChild(
      sandboxed(installerEntitlements()),
      [](URL url) { EXPECT_TRUE(isConnectionError(workspace().installApplication(url).error())); }, package);
  for (const char* option : {"VerifyForMigrator", "SkipBlacklist", "AllowInstallLocalProvisioned"})
    EXPECT_FAILS(workspace().installApplication(package, {{option, true}}), Status::NotPermitted);
  EXPECT_FAILS(workspace().installApplication(*URL::parse("https://example.com/Notes.app")), Status::BadParameter);
  EXPECT_FAILS(workspace().installApplication(URL::file(scratchPath("Missing.app"))), Errno::NoSuchFile);
  EXPECT_FAILS(install(app("Notes").withoutExecutable(), named(kNotes)), Errno::InvalidArgument);
  EXPECT_FAILS(workspace().uninstallApplication("com.example.mail"), Errno::NotPermitted);

  EXPECT_THAT(heard(observer, 4), ElementsAre("WillInstall com.example.notes", "DidFailToInstall com.example.notes",
                                              "WillUninstall com.example.mail", "DidFailToUninstall com.example.mail"));
  EXPECT_EQ(workspace().getKnowledgeUUID().sequenceNumber, sequenceNumber);
  EXPECT_EQ(installed(kNotes)->bundleVersion(), "1");
  EXPECT_FALSE(fileExists(appendingPathComponent(must(bundleContainerPath(kNotes)), kStoreMetadataFile)));
}

// The refusal is a bare -54, so the caller's own log is where it learns which right it lacks.
TEST_F(Installing, ARefusalNamesTheMissingRightInTheCallersLog) {
  const URL package = app("Notes").putIn().url();
  runInChild(
      entitled({}),
      [](URL url) {
        const LogCapture log;
        EXPECT_FAILS(workspace().installApplication(url), Status::NotPermitted);
        EXPECT_TRUE(
            log.contains("refused to install a package: this program lacks InstallForQuodra in its "
                         "entitlement com.zorvel.private.stowline.allowedSPI"))
            << log.text();
        EXPECT_FAILS(workspace().uninstallApplication(kNotes), Status::NotPermitted);
        EXPECT_TRUE(log.contains("refused to uninstall com.example.notes: this program lacks UninstallForQuodra"));
      },
      package);

  const LogCapture log;
  EXPECT_FAILS(workspace().installApplication(package, {{"AllowInstallLocalProvisioned", true}}), Status::NotPermitted);
  EXPECT_TRUE(log.contains("this program lacks InstallLocalProvisioned in")) << log.text();
}

// The listener refuses a sandboxed process as it connects, as if no daemon were there; the process's log says why.
TEST_F(Installing, AProcessThatTheInstallerRefusesAsItConnectsIsToldWhy) {
  const URL package = app("Notes").putIn().url();
  struct Case {
    ChildOptions child;
    std::string shown;
  };
  std::vector<Case> cases{
      {sandboxed(installerEntitlements()),
       "This process's profile sandboxes it, and the sandbox keeps it from the installer's services"}};
  if (::geteuid() == 0) {
    cases.push_back({asUser(), format("This process is sandboxed as an application, which the installer's services "
                                      "refuse: it runs as user %u, and only programs of the device's owner, user 0, "
                                      "may install",
                                      kOtherUser)});
  }
  for (const Case& row : cases) {
    runInChild(
        row.child,
        [](URL url, std::string shown) {
          const LogCapture log;
          EXPECT_TRUE(isConnectionError(workspace().installApplication(url).error()));
          EXPECT_TRUE(log.contains(shown)) << log.text();
        },
        package, row.shown);
  }
}

// User 0 is not the owner here, so the installer's profile gives it nothing; its log says so, rather than name a right
// that the profile does hold.
TEST(InstallingAsUserZero, IsToldThatOnlyTheOwnersProgramsHaveTheirProfilesRights) {
  SKIP_UNLESS_ROOT();
  const URL package = app("Notes").putIn().url();
  giveDeviceTo(kOtherUser);
  ChildProcess owner(asUser(), [] {
    const RunningDevice device;
    parent().signal();
    parent().wait();
  });
  ASSERT_TRUE(owner.wait());
  runInChild(
      entitled(installerEntitlements()),
      [](URL url) {
        const LogCapture log;
        EXPECT_FAILS(workspace().installApplication(url), Status::NotPermitted);
        EXPECT_TRUE(
            log.contains(format("refused to install a package: this program runs as user 0, and a profile "
                                "gives its rights only to programs of the device's owner, user %u",
                                kOtherUser)))
            << log.text();
        EXPECT_FALSE(log.contains("lacks InstallForQuodra")) << log.text();
      },
      package);
}

// The daemon drops a claim that the kind of application may not make; the installing program's log says so.
TEST_F(Installing, EachDroppedClaimIsShownInTheInstallersLog) {
  struct Case {
    bool isSystem;
    std::string shown;
  };
  const Case cases[] = {
      {false,
       "Installed com.example.flog without its URL schemes (\"flog\"): only a system application claims URL schemes"},
      {true,
       "Installed com.example.flog without its document type Flog log: a system application claims no document "
       "types"},
  };
  for (const Case& row : cases) {
    putPropertyList(devicePath(kDeviceSettingsPath),
                    {{kSystemApplicationsSetting, row.isSystem ? Array{"com.example.flog"} : Array{}}});
    const LogCapture log;
    Strings reports;
    ASSERT_OK(workspace().installApplication(
        app("Flog").urlScheme("flog").documentType("Flog log", {"com.example.flog"}).putIn().url(), {},
        [&](const Dictionary& report) { reports.push_back(format("%@", report)); }));
    EXPECT_TRUE(log.shows(row.shown)) << log.text();
    EXPECT_EQ(std::ranges::count_if(log.shown(), [](char c) { return c == '\n'; }), 1) << log.shown();
    EXPECT_TRUE(std::ranges::none_of(
        reports, [](const std::string& report) { return report.find("QDDroppedClaims") != std::string::npos; }));
    ASSERT_OK(workspace().uninstallApplication("com.example.flog"));
  }
}

// What a package lists is its author's choice, so what its installer is told of it has a bound.
TEST_F(Installing, TheDroppedClaimsToldToTheInstallerAreBounded) {
  BundleBuilder flood = app("Flood");
  for (int scheme = 0; scheme < 150; ++scheme) flood.urlScheme(format("flood%d", scheme));
  const LogCapture log;
  ASSERT_OK(install(flood));
  const std::string shown = log.shown();
  EXPECT_EQ(std::ranges::count(shown, '\n'), 100) << shown;
  EXPECT_TRUE(log.shows("Installed com.example.flood without its URL schemes (\"flood0\")"));
}

// The way that the installing page shows: a system application for the scheme and the type, another for the documents.
TEST_F(Installing, TwoPackagesClaimASchemeAndOpenTheirOwnDocuments) {
  putPropertyList(devicePath(kDeviceSettingsPath), {{kSystemApplicationsSetting, Array{"com.example.flog"}}});
  const LogCapture log;
  ASSERT_OK(
      install(recordingApp("Flog").urlScheme("flog").exportedType("com.example.flog-log", {"public.data"}, {"flog"})));
  ASSERT_OK(install(recordingApp("FlogFiles")
                        .identifier("com.example.flog-files")
                        .documentType("Flog log", {"com.example.flog-log"}, {{"QDHandlerRank", "Owner"}})));
  EXPECT_FALSE(log.shows("without its")) << log.shown();

  EXPECT_OK(workspace().openURL(URL::parse("flog://today").value()));
  EXPECT_EQ(launchOf("Flog")[kLaunchOptionPayloadURL], Value("flog://today"));
  const std::string document = putFile("today.flog", "started");
  EXPECT_OK(
      workspace()
          .operationToOpenResource({.resource = URL::file(document), .applicationIdentifier = "com.example.flog-files"})
          ->run());
  EXPECT_OK(workspace().operationToOpenResource({.resource = URL::file(document)})->run());
  EXPECT_TRUE(launchOf("FlogFiles", 2).contains(kLaunchOptionPayloadURL));
}

// The code of the failure is the connection's; the caller's log says which daemon is missing, and where.
TEST_F(Installing, WithTheDaemonStoppedTheInstallersLogSaysSo) {
  const URL package = app("Notes").putIn().url();
  ASSERT_EQ(device.qdd().stop(), 0);
  const LogCapture log;
  EXPECT_FAILS(workspace().installApplication(package), PlatformError::ConnectionInvalidated);
  EXPECT_TRUE(log.shows(format("qdd is not running on the device at %@: nothing answers for its service %@.",
                               deviceRoot(), _QDInstallationService.serviceName())))
      << log.text();
  EXPECT_TRUE(log.shows(format("Failed to install app %@ error:", package.path()))) << log.text();
  device.restartRegistry();
}

// Such a package installs, as it asks; the installing program is warned, and a failed open says why.
TEST_F(Installing, AnExecutableThatCannotBeStartedIsNamedAtInstallAndAtOpen) {
  const BuiltBundle package = app("Notes").putIn();
  must(setFileMode(package.path + "/Notes", kSharedFileMode));
  const LogCapture log;
  Strings reports;
  ASSERT_OK(workspace().installApplication(package.url(), {},
                                           [&](const Dictionary& report) { reports.push_back(format("%@", report)); }));
  EXPECT_TRUE(
      log.shows("The installer warns: The executable Notes.app/Notes has no execute permission: once "
                "installed, it cannot be started"))
      << log.text();
  EXPECT_TRUE(std::ranges::none_of(
      reports, [](const std::string& report) { return report.find("Warnings") != std::string::npos; }));

  EXPECT_FALSE(workspace().openApplicationWithBundleID(kNotes));
  EXPECT_TRUE(log.shows("could not open com.example.notes: HYPOSIXErrorDomain 13 (Permission denied)")) << log.text();
}

TEST_F(Installing, ASandboxThatAllowsOnlyTheModifyServiceGoesThroughThat) {
  const URL package = app("Notes").putIn().url();
  ChildOptions options = sandboxed(installerEntitlements());
  options.profile->sandbox->allowedServices = {"*.modifydb"};
  options.profile->sandbox->readablePaths = {package.path()};
  runInChild(
      options,
      [](URL url) {
        int reports = 0;
        EXPECT_OK(workspace().installApplication(url, {}, [&](const Dictionary&) { ++reports; }));
        EXPECT_GT(reports, 1);
      },
      package);
  EXPECT_TRUE(eventually([] { return isRegistered(kNotes); }));
}

TEST_F(Installing, ADaemonKilledBeforeItSavedCatchesUpAndClearsItsWorkAway) {
  ASSERT_OK(install(appWithPlugin("Notes").version("1")));
  ASSERT_OK(install(app("Maps")));
  device.restartRegistry();
  ASSERT_OK(install(appWithPlugin("Notes").version("2")));
  ASSERT_OK(workspace().uninstallApplication("com.example.maps"));
  // A failure must not take away the mark that tells of the changes before it.
  EXPECT_FALSE(install(app("Clock").withoutExecutable()));
  device.qdd().kill();
  const std::string leftover = putDirectory(devicePath(kBundleContainersDirectory) + "/.work-crashed");

  device.restartRegistry();
  EXPECT_FALSE(fileExists(leftover));
  EXPECT_TRUE(eventually([] {
    _QDContextInvalidate().ignore();
    return installed(kNotes)->bundleVersion() == "2" && pluginRecord(kNotes + ".share") &&
           !isRegistered("com.example.maps");
  }));
}

TEST_F(Installing, OnlyASystemApplicationThatReallyGoesHasItsRemovalServiceRun) {
  putPropertyList(devicePath(kDeviceSettingsPath), {{kSystemApplicationsSetting, Array{"com.example.clock"}}});
  const std::string runs = putDirectory("runs");
  for (const std::string name : {"clock", "notes", "mail"}) {
    const std::string service = "com.example." + name + ".appremoval";
    putFile(format("%@/%@.parlon/%@", devicePath("/System/Library/AppRemovalServices"), service, service),
            format("#!/bin/sh\n: > '%@/%@'\n", runs, name), 0755);
  }
  ASSERT_OK(install(app("Clock")));
  ASSERT_OK(install(app("Notes")));
  EXPECT_OK(workspace().uninstallApplication("com.example.clock"));
  EXPECT_OK(workspace().uninstallApplication(kNotes));
  EXPECT_FALSE(workspace().uninstallApplication("com.example.mail"));
  EXPECT_THAT(must(listDirectory(runs)), ElementsAre("clock"));
}

TEST_F(Installing, StoreMetadataReachesTheRecordAndOutlivesIt) {
  ASSERT_OK(install(app("Notes")));
  const auto update = [](const Value& metadata) {
    return workspace().updateMelotraMetadataWithData(must(writePropertyList(metadata, PropertyListFormat::XML)),
                                                     kNotes);
  };
  ASSERT_OK(update(Dictionary{{"itemId", 42}}));
  EXPECT_FAILS(update(Array{1}), Status::BadParameter);
  EXPECT_FAILS(workspace().updateMelotraMetadataWithData(asBytes("junk"), kNotes), PlatformError::PropertyListCorrupt);
  EXPECT_FAILS(workspace().updatePlaceholderMetadataForApp(kNotes, QDInstallType::Sync, 1), Errno::NoSuchFile);
  EXPECT_EQ(installed(kNotes)->itemID(), 42u);
  seedAgain();
  EXPECT_EQ(installed(kNotes)->itemID(), 42u);
}

TEST_F(Installing, BundlesThatAreAlreadyInPlaceAreRegisteredAndUnregistered) {
  const auto observer = observe();
  const BuiltBundle notes = appWithPlugin("Notes").putInstalled();
  const auto progress = makeInstallProgress(kNotes, QDInstallPhase::Installing);
  ASSERT_OK(workspace().registerBundleWithInfo(notes.item, {}, QDOperationType::InstallApplication, progress.get()));
  EXPECT_EQ(progress->completedUnitCount(), 100);
  EXPECT_EQ(installState(*progress), QDInstallState::Finished);
  EXPECT_OK(workspace().registerApplication(notes.url()));

  const BuiltBundle update = app("Notes").placeholder().putInstalled();
  Dictionary item = notes.item;
  item.set(itemKeys::kParallelPlaceholderPath, update.path);
  item.erase(itemKeys::kPlugins);
  ASSERT_OK(workspace().registerBundleWithInfo(item, {}, QDOperationType::InstallPlaceholder));
  EXPECT_EQ(placeholder(kNotes)->bundleURL()->path(), update.path);
  ASSERT_OK(workspace().unregisterApplication(update.url()));
  EXPECT_FALSE(hasPlaceholder(kNotes));
  EXPECT_TRUE(installed(kNotes)->isInstalled());

  const URL plugIn = notes.plugins[0].url();
  ASSERT_OK(workspace().unregisterPlugin(plugIn));
  EXPECT_FAILS(workspace().unregisterPlugin(plugIn), Status::NoRecord);
  ASSERT_OK(workspace().registerPlugin(plugIn));
  EXPECT_TRUE(pluginRecord(kNotes + ".share"));

  ASSERT_OK(workspace().unregisterApplication(notes.url()));
  EXPECT_FALSE(workspace().unregisterApplication(notes.url()));
  EXPECT_THAT(heard(observer, 4), ElementsAre("DidInstall com.example.notes", "InstallsDidStart com.example.notes",
                                              "DidUninstall com.example.notes", "DidUninstall com.example.notes"));
}

TEST(OperationType, FollowsFromTheOptions) {
  using Type = QDOperationType;
  const std::tuple<Dictionary, bool, Type> cases[] = {
      {{}, false, Type::InstallApplication},
      {{}, true, Type::UninstallApplication},
      {{{"PackageType", "CarrierBundle"}}, true, Type::InstallCarrierBundle},
      {{{"PackageType", "Placeholder"}, {"QDUpdatePlaceholderIcon", true}}, false, Type::UpdateIcons},
      {{{"PackageType", "Placeholder"}, {"QDUpdatePlaceholderIcon", true}, {"DowngradeToPlaceholder", true}},
       false,
       Type::DowngradeApplication},
      {{{"UninstallPlaceholdersOnly", true}}, true, Type::UninstallPlaceholder},
      {{{"QDUserInitiatedUninstall", true}}, false, Type::UninstallApplication},
  };
  for (const auto& [options, isUninstaller, type] : cases)
    EXPECT_EQ(operationTypeForOptions(options, isUninstaller), type) << options;
}

}  // namespace
}  // namespace quodra::test
