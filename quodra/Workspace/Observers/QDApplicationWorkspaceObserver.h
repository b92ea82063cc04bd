// What a client derives from to hear of installations, removals and changes of state; see
// QDApplicationWorkspace::addObserver(). Callbacks run in order on the workspace's callback queue, except the two that
// say otherwise, which may run at the same time as any other.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {

class QDApplicationProxy;
class QDKavletProxy;

using ApplicationProxies = std::vector<std::shared_ptr<QDApplicationProxy>>;
using KavletProxies = std::vector<std::shared_ptr<QDKavletProxy>>;

// One for each callback below.
enum class ObserverCallback : uint32_t {
  InstallsDidStart = 1 << 0,
  InstallsDidChange = 1 << 1,
  InstallsDidUpdateIcon = 1 << 2,
  WillInstall = 1 << 3,
  DidInstall = 1 << 4,
  PluginsDidInstall = 1 << 5,
  DidFailToInstall = 1 << 6,
  WillUninstall = 1 << 7,
  PluginsWillUninstall = 1 << 8,
  DidUninstall = 1 << 9,
  PluginsDidUninstall = 1 << 10,
  DidFailToUninstall = 1 << 11,
  InstallsArePrioritized = 1 << 12,
  InstallsDidPause = 1 << 13,
  InstallsDidResume = 1 << 14,
  InstallsDidCancel = 1 << 15,
  InstallsDidPrioritize = 1 << 16,
  StateDidChange = 1 << 17,
  IconDidChange = 1 << 18,
  NetworkUsageChanged = 1 << 19,
};
QD_FLAGS(ObserverCallback);
using ObserverCallbacks = Flags<ObserverCallback>;

inline constexpr ObserverCallbacks kAllObserverCallbacks = ObserverCallbacks::fromBits((1 << 20) - 1);
inline constexpr ObserverCallbacks kPluginCallbacks = ObserverCallback::PluginsDidInstall |
                                                      ObserverCallback::PluginsWillUninstall |
                                                      ObserverCallback::PluginsDidUninstall;
inline constexpr ObserverCallbacks kApplicationCallbacks = kAllObserverCallbacks.without(kPluginCallbacks);

class QD_EXPORT QDApplicationWorkspaceObserverProtocol {
 public:
  virtual ~QDApplicationWorkspaceObserverProtocol() = default;

  // Only these are called, and the process listens for nothing else. The answer must not change.
  virtual ObserverCallbacks answeredCallbacks() const = 0;
  // Applications that may not be launched are left out of the lists unless this is true.
  virtual bool observeLaunchProhibitedApps() const { return false; }

  // ---- Placeholders, which stand for applications while they are being installed

  // A placeholder was installed, or an application was downgraded to one.
  virtual void applicationInstallsDidStart(const ApplicationProxies&) {}
  // Their progress has moved: see QDApplicationProxy::installProgress().
  virtual void applicationInstallsDidChange(const ApplicationProxies&) {}
  // A placeholder that was there already brought a new icon.
  virtual void applicationInstallsDidUpdateIcon(const ApplicationProxies&) {}
  // Someone asked to pause their installation; this and the next three come as distributed notifications.
  virtual void applicationInstallsDidPause(const ApplicationProxies&) {}
  // Someone asked to resume it.
  virtual void applicationInstallsDidResume(const ApplicationProxies&) {}
  // Someone asked to cancel it.
  virtual void applicationInstallsDidCancel(const ApplicationProxies&) {}
  // Someone asked to install these first.
  virtual void applicationInstallsDidPrioritize(const ApplicationProxies&) {}
  // What is being installed, whenever the process begins to observe a daemon. Not on the callback queue.
  virtual void applicationInstallsArePrioritized(const ApplicationProxies& /*prioritized*/,
                                                 const ApplicationProxies& /*paused*/) {}
  // Whether any installation is active.
  virtual void networkUsageChanged(bool /*usingNetwork*/) {}

  // ---- Applications

  // An installed application is about to be installed over; a first install is not announced beforehand.
  virtual void applicationsWillInstall(const ApplicationProxies&) {}
  // Only those that this process then finds installed, which a sandboxed one does not for others' applications.
  virtual void applicationsDidInstall(const ApplicationProxies&) {}
  // An install that named its bundle identifier failed, or registering what it installed did.
  virtual void applicationsDidFailToInstall(const ApplicationProxies&) {}
  // Before the installer is asked, so also for an identifier that turns out not to be installed.
  virtual void applicationsWillUninstall(const ApplicationProxies&) {}
  // They, or their placeholders, are gone from the registry.
  virtual void applicationsDidUninstall(const ApplicationProxies&) {}
  // The installer or the registry failed to remove them; nothing is told when there was nothing to remove.
  virtual void applicationsDidFailToUninstall(const ApplicationProxies&) {}
  // They have become restricted, or available again.
  virtual void applicationStateDidChange(const ApplicationProxies&) {}
  // Not on the callback queue.
  virtual void applicationIconDidChange(const ApplicationProxies&) {}

  // ---- Plug-ins. Those that go know only their identifiers, their version and where they were.

  // Registered with their application.
  virtual void pluginsDidInstall(const KavletProxies&) {}
  // Their application is about to be installed over or removed.
  virtual void pluginsWillUninstall(const KavletProxies&) {}
  // Unregistered with their application.
  virtual void pluginsDidUninstall(const KavletProxies&) {}
};

// Answers all but the plug-in callbacks with a line in the debug log, so that a subclass overrides only what it needs.
class QD_EXPORT QDApplicationWorkspaceObserver : public QDApplicationWorkspaceObserverProtocol {
 public:
  QDApplicationWorkspaceObserver();

  // A random identity, which is all that is coded.
  const std::optional<UUID>& uuid() const { return _uuid; }
  void setUuid(std::optional<UUID> uuid) { _uuid = uuid; }
  explicit QDApplicationWorkspaceObserver(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const;

  ObserverCallbacks answeredCallbacks() const override { return kApplicationCallbacks; }

  void applicationInstallsDidStart(const ApplicationProxies& applications) override;
  void applicationInstallsDidChange(const ApplicationProxies& applications) override;
  void applicationInstallsDidUpdateIcon(const ApplicationProxies& applications) override;
  void applicationInstallsDidPause(const ApplicationProxies& applications) override;
  void applicationInstallsDidResume(const ApplicationProxies& applications) override;
  void applicationInstallsDidCancel(const ApplicationProxies& applications) override;
  void applicationInstallsDidPrioritize(const ApplicationProxies& applications) override;
  void applicationInstallsArePrioritized(const ApplicationProxies& prioritized,
                                         const ApplicationProxies& paused) override;
  void networkUsageChanged(bool usingNetwork) override;
  void applicationsWillInstall(const ApplicationProxies& applications) override;
  void applicationsDidInstall(const ApplicationProxies& applications) override;
  void applicationsDidFailToInstall(const ApplicationProxies& applications) override;
  void applicationsWillUninstall(const ApplicationProxies& applications) override;
  void applicationsDidUninstall(const ApplicationProxies& applications) override;
  void applicationsDidFailToUninstall(const ApplicationProxies& applications) override;
  void applicationStateDidChange(const ApplicationProxies& applications) override;
  void applicationIconDidChange(const ApplicationProxies& applications) override;

 private:
  std::optional<UUID> _uuid;
};

}  // namespace quodra
