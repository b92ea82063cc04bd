// The daemon with an installer that the options of each request can steer.
#include <csignal>
#include <list>
#include <thread>

#include <quodra/Base/Status.h>
#include <quodra/Database/Session/ServerStatus.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Installer/DeviceInstaller.h>
#include <quodra/Platform/Installer/TransactionLog.h>
#include <quodra/Server/ServerMain.h>
#include <quodra/Workspace/WorkspaceError.h>
#include <tests/Server/Installation/Installing.h>
#include <tests/Support/FileFault.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;

class SteeredInstaller : public DeviceInstaller {
  Result<Dictionary> install(const std::string& package, const Dictionary& options, const ProcessIdentity& requester,
                             Reporter report) override {
    if (const Dictionary* said = options["Report"].dictionary()) report(*said);
    if (const Dictionary* result = options["Result"].dictionary()) return *result;
    std::optional<FileFault> fault;
    if (options["DiskIsFull"].isTrue()) fault.emplace(WriteOperation::Write, 2, ENOSPC);
    if (const std::string* gate = options["WaitFor"].string()) {
      report({{"Running", true}});
      if (!eventually([&] { return fileExists(*gate); })) return fail(Errno::TimedOut);
    }
    return DeviceInstaller::install(package, options, requester, report);
  }

  Result<Dictionary> uninstall(const std::string& identifier, const Dictionary& options, Reporter report) override {
    if (const Dictionary* result = options["Result"].dictionary()) return *result;
    return DeviceInstaller::uninstall(identifier, options, report);
  }
};

class ReplacedInstaller : public testing::Test {
 protected:
  ReplacedInstaller() {
    EXPECT_TRUE(eventually([] { return _QDGetStatus().has(SessionStatus::Seeded); }));
  }

  ~ReplacedInstaller() override { ::kill(_qdd.processID(), SIGTERM); }

  static Result<> installWithResult(const Array& items, Dictionary options = {}) {
    options.set("Result", Dictionary{{kInstalledAppInfoArrayKey, items}});
    return workspace().installApplication(URL::file("/Anything.app"), options);
  }

 private:
  Daemon _platformd = (becomeInstaller(), Daemon("platformd"));
  ChildProcess _qdd{entitled({}), [] {
                      Installer::setShared(*new SteeredInstaller);
                      _QDServerMain();
                    }};
};

// An installation that stands still inside the installer until it is released.
class HeldInstall {
 public:
  HeldInstall(const BuiltBundle& package, const std::string& identifier, const std::string& gate)
      : _gate(scratchPath(gate)), _thread([=, this] {
          EXPECT_OK(workspace().installApplication(package.url(), named(identifier, {{"WaitFor", _gate}}),
                                                   [&](const Dictionary&) { _hasStarted = true; }));
        }) {}
  ~HeldInstall() { finish(); }

  bool hasStarted() const { return _hasStarted; }
  bool starts() const {
    return eventually([&] { return hasStarted(); });
  }
  void finish() {
    putFile(_gate);
    if (_thread.joinable()) _thread.join();
  }

 private:
  const std::string _gate;
  std::atomic<bool> _hasStarted = false;
  std::thread _thread;
};

// The daemon writes this into the transaction log as it takes a request on, and again as it begins the work.
bool hasReachedDaemon(const BuiltBundle& package) {
  return eventually([&] {
    return contentsOf(devicePath(kTransactionLogPath)).find("Ininstall " + package.url().string()) != std::string::npos;
  });
}

TEST_F(ReplacedInstaller, AtMostThreeRunAtOnceAndNeverTwoOfOneIdentifier) {
  const BuiltBundle a = app("A").version("1").putIn(), b = app("B").putIn(), c = app("C").putIn();
  const BuiltBundle d = app("D").putIn(), again = app("A").version("2").putIn("again");
  HeldInstall first(a, a.identifier, "a");
  ASSERT_TRUE(first.starts());
  HeldInstall second(again, a.identifier, "again.gate");
  ASSERT_TRUE(hasReachedDaemon(again));
  HeldInstall third(b, b.identifier, "b");
  ASSERT_TRUE(third.starts());
  EXPECT_FALSE(second.hasStarted());

  first.finish();
  ASSERT_TRUE(second.starts());
  HeldInstall fourth(c, c.identifier, "c");
  ASSERT_TRUE(fourth.starts());
  HeldInstall fifth(d, d.identifier, "d");
  ASSERT_TRUE(hasReachedDaemon(d));
  EXPECT_FALSE(installed(d.identifier)->isInstalled());
  EXPECT_FALSE(fifth.hasStarted());

  second.finish();
  EXPECT_TRUE(fifth.starts());
  EXPECT_EQ(installed(a.identifier)->bundleVersion(), "2");
}

TEST_F(ReplacedInstaller, ThreeThatEachLeaveAStalePlaceholderDoNotWaitForEachOther) {
  std::list<HeldInstall> installs;
  for (const std::string name : {"a", "b", "c"}) {
    ASSERT_OK(workspace().installApplication(app("Soon").identifier("soon." + name).putIn().url(),
                                             asPlaceholder("soon." + name)));
  }
  for (const std::string name : {"a", "b", "c"})
    ASSERT_TRUE(installs.emplace_back(app(name).putIn(), "soon." + name, "gate").starts());
  installs.clear();
  EXPECT_TRUE(
      eventually([] { return !hasPlaceholder("soon.a") && !hasPlaceholder("soon.b") && !hasPlaceholder("soon.c"); }));
}

TEST_F(ReplacedInstaller, AFullDiskFailsTheInstallationAndLeavesTheOldVersion) {
  ASSERT_OK(workspace().installApplication(app("Notes").version("1").putIn().url()));
  ASSERT_OK(workspace().installApplication(app("Notes").putIn().url(), asPlaceholder(kNotes)));
  std::shared_ptr<Progress> progress;
  ASSERT_TRUE(eventually([&] { return (progress = workspace().installProgressForBundleID(kNotes)) != nullptr; }));
  const auto observer = observe();

  const URL upgrade = app("Notes").version("2").putIn().url();
  EXPECT_FAILS(workspace().installApplication(upgrade, named(kNotes, {{"DiskIsFull", true}})), Errno::NoSpace);
  EXPECT_THAT(heard(observer, 2),
              testing::IsSupersetOf({"WillInstall com.example.notes", "DidFailToInstall com.example.notes"}));
  EXPECT_TRUE(eventually([&] { return installState(*progress) == QDInstallState::Failed; }));
  EXPECT_EQ(installed(kNotes)->bundleVersion(), "1");

  ASSERT_OK(workspace().installApplication(upgrade, named(kNotes)));
  EXPECT_EQ(installed(kNotes)->bundleVersion(), "2");
}

TEST_F(ReplacedInstaller, WhateverTheInstallerReportsIsRegisteredAsFarAsItGoes) {
  const auto observer = observe();
  EXPECT_OK(installWithResult({}));
  EXPECT_OK(installWithResult({app("A").putIn().item, app("B").putIn().item}));
  EXPECT_THAT(heard(observer, 1), ElementsAre("DidInstall com.example.b com.example.a"));

  Dictionary broken = app("C").putIn().item;
  broken.erase(itemKeys::kPath);
  const Result<> partly = installWithResult({broken, app("D").putIn().item}, named("com.example.c"));
  ASSERT_TRUE(failedWith(partly, WorkspaceError::RegistrationFailed));
  EXPECT_EQ(partly.error().userInfo()["RBBundleIdentifier"], "com.example.c");
  EXPECT_THAT(heard(observer, 1), ElementsAre("DidFailToInstall com.example.d com.example.c"));
  EXPECT_TRUE(eventually([] { return isRegistered("com.example.d"); }));

  // Neither an entry without an identifier nor a last one without a record silences the removal.
  const Array removed{Dictionary(), named("com.example.a"), named("com.example.unknown")};
  EXPECT_OK(
      workspace().uninstallApplication("com.example.a", {{"Result", Dictionary{{kRemovedAppInfoArrayKey, removed}}}}));
  EXPECT_THAT(heard(observer, 2),
              ElementsAre("WillUninstall com.example.a", testing::StartsWith("DidUninstall com.example.a")));
}

TEST_F(ReplacedInstaller, AnInstallerThatLostTrackIsAskedWhatThereIs) {
  app("Notes").putInstalled();
  EXPECT_OK(installWithResult({}, {{"Report", Dictionary{{kInstallerErrorKey, kInstallerInterrupted}}}}));
  EXPECT_TRUE(eventually([] { return isRegistered(kNotes); }));
}

}  // namespace
}  // namespace quodra::test
