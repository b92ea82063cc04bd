// The installations in progress on the device. Each has a parent progress, published under its bundle identifier, into
// which the progress of its present phase is folded. Any thread may use this; it never waits for the database.
#pragma once

#include <functional>
#include <mutex>

#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>
#include <quodra/Workspace/Progress/InstallProgress.h>
#include <quodra/Workspace/Progress/QDInstallProgressList.h>

namespace quodra {

// It is never destroyed, and every proxy that it is given has an identifier.
class Installations {
 public:
  using Application = std::shared_ptr<QDApplicationProxy>;

  // Called with the lock held, and so in the order of the events.
  struct Delegate {
    std::function<void(const Application&)> progressDidChange;
    std::function<void(bool usingNetwork)> networkUsageDidChange;
  };

  explicit Installations(Delegate delegate) : _delegate(std::move(delegate)) {}

  // Those that are under way, in the order in which they became so, and those that have failed.
  ApplicationProxies orderedInstalls() const { return installs(/*active=*/true); }
  ApplicationProxies inactiveInstalls() const { return installs(/*active=*/false); }

  // These two make the installation an active one.
  void placeholderDidInstall(const Application& placeholder);
  void beginPhase(const Application& placeholder, QDInstallPhase phase, const std::string& publishingKey);

  void _placeholderIconUpdatedForApp(const Application& placeholder);
  void end(std::string_view identifier, QDInstallState state);
  void fail(std::string_view identifier);

 private:
  struct Install {
    Application application;
    bool isActive;
  };

  ApplicationProxies installs(bool active) const;
  Progress::Observation followPhase(const std::string& identifier, const std::string& key, Progress& child);
  void phaseDidChange(std::string_view key, const ProgressValues& before, const ProgressValues& after);

  // With the lock held. An application that has a progress also has an entry.
  std::vector<Install>::iterator entryFor(std::string_view identifier);
  std::shared_ptr<Progress> parentProgressForApplication(const Application& application, QDInstallPhase phase);
  std::shared_ptr<Progress> publishParent(const Application& application, QDInstallPhase phase);
  void reactivate(const Application& application, Progress& parent);
  void setUsingNetwork(bool usingNetwork);
  void noteThatOneStopped();

  const Delegate _delegate;

  mutable std::mutex _mutex;
  QDInstallProgressList _progresses;
  std::vector<Install> _installs;
  bool _usingNetwork = false;
};

}  // namespace quodra
