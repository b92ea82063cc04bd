// Watches an installation: installs Sketch as a placeholder first, so that there is something to show progress on,
// then the application itself, and prints what an observer hears. It fails when a callback does not come.
//
// usage: observer PACKAGES   (PACKAGES holds Sketch.app)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <quodra/Platform/Installer/InstallOptions.h>
#include <quodra/Platform/Progress/Progress.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

#include "Narration.h"

using namespace quodra;
using narration::expect;
using narration::failures;

namespace {

constexpr std::string_view kSketch = "com.example.sketch";

// Prints each callback once, and lets main() wait for one.
class Watcher final : public QDApplicationWorkspaceObserver {
 public:
  ObserverCallbacks answeredCallbacks() const override {
    return ObserverCallback::InstallsDidStart | ObserverCallback::InstallsDidChange | ObserverCallback::DidInstall |
           ObserverCallback::DidUninstall;
  }

  void applicationInstallsDidStart(const ApplicationProxies& applications) override {
    heard("installs did start", applications);
  }
  // Called once for each progress that an installation publishes. The progress then moves by itself; watching it
  // gives the percentages.
  void applicationInstallsDidChange(const ApplicationProxies& applications) override {
    for (const auto& application : applications) {
      const auto progress = application->installProgress();
      if (!progress) continue;
      std::printf("  progress of %s: %d%%\n", name(*application).c_str(), percent(progress->values()));
      const std::lock_guard lock(_mutex);
      _watched.push_back(progress->observe([who = name(*application)](const auto& before, const auto& after) {
        if (percent(after) != percent(before)) std::printf("  progress of %s: %d%%\n", who.c_str(), percent(after));
      }));
    }
    heard("installs did change", applications, false);
  }
  void applicationsDidInstall(const ApplicationProxies& applications) override { heard("did install", applications); }
  void applicationsDidUninstall(const ApplicationProxies& applications) override {
    heard("did uninstall", applications);
  }

  bool waitFor(const std::string& callback) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _heard.contains(callback); });
  }

 private:
  static int percent(const ProgressValues& values) { return static_cast<int>(values.fractionCompleted() * 100); }

  static std::string name(const QDApplicationProxy& application) {
    return application.bundleIdentifier().value_or("?");
  }

  void heard(const std::string& callback, const ApplicationProxies& applications, bool print = true) {
    const std::lock_guard lock(_mutex);
    for (const auto& application : applications) {
      if (print) std::printf("  %s: %s\n", callback.c_str(), name(*application).c_str());
    }
    _heard.insert(callback);
    _changed.notify_all();
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  std::set<std::string> _heard;
  std::vector<Progress::Observation> _watched;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: observer PACKAGES\n");
    return 2;
  }
  const URL sketch = URL::file(std::string(argv[1]) + "/Sketch.app", true);
  auto& workspace = QDApplicationWorkspace::defaultWorkspace();
  const auto watcher = std::make_shared<Watcher>();
  workspace.addObserver(watcher);

  // Only an installation that names its application shows progress, and only on that application's placeholder.
  std::printf("Install a placeholder for Sketch\n");
  const Dictionary named{{"RBBundleIdentifier", kSketch}};
  Dictionary placeholder = named;
  placeholder.set(QDPackageTypeKey, QDPackageTypePlaceholder);
  expect(bool(workspace.installApplication(sketch, placeholder)), "the placeholder installs");
  expect(watcher->waitFor("installs did start"), "the installation is announced");

  std::printf("Install Sketch\n");
  expect(bool(workspace.installApplication(sketch, named)), "Sketch installs");
  expect(watcher->waitFor("did install"), "the installation is heard");

  std::printf("Uninstall Sketch\n");
  expect(bool(workspace.uninstallApplication(kSketch)), "Sketch uninstalls");
  expect(watcher->waitFor("did uninstall"), "the removal is heard");

  workspace.removeObserver(watcher);
  std::printf("%s\n", failures ? "Watching failed." : "That was all.");
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
