// A workspace observer that writes down what it hears, a line for each callback:
//
//   const auto observer = RecordingObserver::add(ObserverCallback::DidInstall | ObserverCallback::DidUninstall);
//   EXPECT_EQ(observer->next(), "DidInstall com.example.notes");
#pragma once

#include <deque>
#include <mutex>

#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

// Turns each callback into one line of text and queues it under a mutex, so callbacks may come on
// another thread than the one that reads. The private overrides pass through listing() and note()
// to the queue; next() takes lines from its front, and untaken() copies what is left.
class RecordingObserver final : public QDApplicationWorkspaceObserverProtocol {
 public:
  // The observer is already added to the default workspace when this returns. One made directly
  // with the constructor is not.
  static std::shared_ptr<RecordingObserver> add(ObserverCallbacks callbacks, bool seesLaunchProhibited = false) {
    auto observer = std::make_shared<RecordingObserver>(callbacks, seesLaunchProhibited);
    QDApplicationWorkspace::defaultWorkspace().addObserver(observer);
    return observer;
  }

  RecordingObserver(ObserverCallbacks callbacks, bool seesLaunchProhibited)
      : _callbacks(callbacks), _seesLaunchProhibited(seesLaunchProhibited) {}

  // Waits for the oldest line that has not been taken yet.
  std::string next() {
    // Stays as it is when eventually() gives up, so a callback that never comes shows up as
    // "nothing" in the test's comparison instead of a hang.
    std::string line = "nothing";
    (void)eventually([&] {
      // Taken anew for each attempt and released in between, so that note() can add a line while
      // this waits.
      const std::lock_guard lock(_mutex);
      if (_lines.empty()) return false;
      line = _lines.front();
      _lines.pop_front();
      return true;
    });
    return line;
  }

  // Does not wait: an empty result only says that nothing is queued at this moment.
  std::deque<std::string> untaken() const {
    const std::lock_guard lock(_mutex);
    return _lines;
  }

 private:
  using Applications = ApplicationProxies;

  // The choice of callbacks is only reported here. note() does not filter, so whatever is
  // delivered gets recorded.
  ObserverCallbacks answeredCallbacks() const override { return _callbacks; }
  bool observeLaunchProhibitedApps() const override { return _seesLaunchProhibited; }

  // One call makes one line, however many applications it lists: two in applicationsDidInstall()
  // give "DidInstall com.example.a com.example.b".
  void applicationInstallsDidStart(const Applications& list) override { note("InstallsDidStart", list); }
  void applicationInstallsDidChange(const Applications& list) override { note("InstallsDidChange", list); }
  void applicationInstallsDidUpdateIcon(const Applications& list) override { note("InstallsDidUpdateIcon", list); }
  void applicationInstallsDidPause(const Applications& list) override { note("InstallsDidPause", list); }
  void applicationInstallsDidResume(const Applications& list) override { note("InstallsDidResume", list); }
  void applicationInstallsDidCancel(const Applications& list) override { note("InstallsDidCancel", list); }
  void applicationInstallsDidPrioritize(const Applications& list) override { note("InstallsDidPrioritize", list); }
  void applicationsWillInstall(const Applications& list) override { note("WillInstall", list); }
  void applicationsDidInstall(const Applications& list) override { note("DidInstall", list); }
  void applicationsDidFailToInstall(const Applications& list) override { note("DidFailToInstall", list); }
  void applicationsWillUninstall(const Applications& list) override { note("WillUninstall", list); }
  void applicationsDidUninstall(const Applications& list) override { note("DidUninstall", list); }
  void applicationsDidFailToUninstall(const Applications& list) override { note("DidFailToUninstall", list); }
  void applicationStateDidChange(const Applications& list) override { note("StateDidChange", list); }
  void applicationIconDidChange(const Applications& list) override { note("IconDidChange", list); }
  void pluginsDidInstall(const KavletProxies& list) override { note("PluginsDidInstall", list); }
  void pluginsWillUninstall(const KavletProxies& list) override { note("PluginsWillUninstall", list); }
  void pluginsDidUninstall(const KavletProxies& list) override { note("PluginsDidUninstall", list); }
  void networkUsageChanged(bool usingNetwork) override { note(usingNetwork ? "Network on" : "Network off"); }
  void applicationInstallsArePrioritized(const Applications& prioritized, const Applications& paused) override {
    // Both lists share a line: a prioritized "a" and a paused "b" give "Active a, inactive b", and
    // two empty lists give "Active, inactive".
    note(listing("Active", prioritized) + listing(", inactive", paused));
  }

  template <class Proxies>
  static std::string listing(std::string line, const Proxies& proxies) {
    // Identifiers keep the order of the list, each after a space. An empty list leaves the
    // callback's name alone.
    for (const auto& proxy : proxies) line += format(" %@", proxy->bundleIdentifier());
    return line;
  }

  template <class Proxies>
  void note(std::string callback, const Proxies& proxies) {
    note(listing(std::move(callback), proxies));
  }

  // The text is complete before the lock is taken, so the lock covers only the push.
  void note(std::string line) {
    const std::lock_guard lock(_mutex);
    _lines.push_back(std::move(line));
  }

  const ObserverCallbacks _callbacks;
  const bool _seesLaunchProhibited;
  // Mutable so that untaken(), which is const, can lock it.
  mutable std::mutex _mutex;
  std::deque<std::string> _lines;
};

}  // namespace quodra::test
