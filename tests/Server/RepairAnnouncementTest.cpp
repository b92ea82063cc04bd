// What observers hear of a rebuild and of a synchronisation.
#include <fcntl.h>
#include <sys/stat.h>

#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <tests/Server/Registry.h>

namespace quodra::test {
namespace {

class Recorder final : public QDApplicationWorkspaceObserverProtocol {
 public:
  bool isConnected() const { return _isConnected; }

  // Removals are announced last.
  std::vector<std::string> heardUpToRemoval() {
    const auto heard = [&] { return _queue.sync([&] { return _heard; }); };
    EXPECT_TRUE(eventually([&] { return !heard().empty() && heard().back().starts_with("removed"); }));
    return heard();
  }

 private:
  ObserverCallbacks answeredCallbacks() const override {
    using enum ObserverCallback;
    return InstallsArePrioritized | InstallsDidStart | DidInstall | DidUninstall;
  }
  void applicationInstallsArePrioritized(const ApplicationProxies&, const ApplicationProxies&) override {
    _isConnected = true;
  }
  void applicationInstallsDidStart(const ApplicationProxies& applications) override { hear("started", applications); }
  void applicationsDidInstall(const ApplicationProxies& applications) override { hear("installed", applications); }
  void applicationsDidUninstall(const ApplicationProxies& applications) override { hear("removed", applications); }

  void hear(std::string_view what, const ApplicationProxies& applications) {
    for (const auto& application : applications) {
      _queue.sync([&] { _heard.push_back(format("%@ %@", what, application->bundleIdentifier())); });
    }
  }

  std::atomic<bool> _isConnected = false;
  const Queue _queue = Queue::serial("test");
  std::vector<std::string> _heard;
};

void backdate(const BuiltBundle& bundle) {
  const timespec times[] = {{.tv_sec = 1'500'000'000, .tv_nsec = 0}, {.tv_sec = 1'500'000'000, .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, bundle.path.c_str(), times, 0), 0);
}

class RepairAnnouncements : public testing::Test {
 protected:
  RepairAnnouncements() {
    QDApplicationWorkspace::defaultWorkspace().addObserver(_recorder);
    EXPECT_TRUE(eventually([&] { return _recorder->isConnected(); }));
    must(removeTree(must(bundleContainerPath("com.example.gone"))));
    app("New").putInstalled();
    backdate(_device.bundle("com.example.changed"));
  }

  RunningDevice _device{{app("Same"), app("Changed"), app("Gone"), app("Offloaded")}};
  const std::shared_ptr<Recorder> _recorder = std::make_shared<Recorder>();
};

TEST_F(RepairAnnouncements, ARebuildNamesOnlyWhatDiffers) {
  must(removeTree(must(bundleContainerPath("com.example.offloaded"))));
  backdate(app("Offloaded").placeholder().putInstalled());
  runInChild(entitled({{kQDUpdateDatabasesEntitlement, true}}),
             [] { EXPECT_OK(_QDDModifyService.call(messages::rebuildApplicationDatabases, true, true, true)); });
  EXPECT_THAT(_recorder->heardUpToRemoval(),
              testing::UnorderedElementsAre("started com.example.offloaded", "installed com.example.changed",
                                            "installed com.example.new", "removed com.example.gone"));
}

TEST_F(RepairAnnouncements, ASynchronisationNamesOnlyWhatItRepaired) {
  _QDSyncWithStowline();
  EXPECT_THAT(
      _recorder->heardUpToRemoval(),
      testing::ElementsAre("installed com.example.changed", "installed com.example.new", "removed com.example.gone"));
}

}  // namespace
}  // namespace quodra::test
