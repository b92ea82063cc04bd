// The process-wide configuration: where the registry's files live, what its services and notifications are called, and
// what kind of process this is. Any thread may use it. docs/device-root.md lists the environment variables.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/Time.h>
#include <quodra/Platform/Values/Data.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

// The daemon's services. OpenURL, PlugIn and TrustedSignatures have names but no listener.
enum class QDDConnectionType : uint16_t {
  Read = 0,
  Modify = 1,
  OpenURL = 2,
  Open = 3,
  PlugIn = 4,
  InstallProgress = 5,
  Installation = 6,
  DeviceIdentifiers = 7,
  TrustedSignatures = 8,
};

class _QDDefaults {
 public:
  // What the environment, the process and the device say. The shared instance keeps what it was first told.
  struct Detected {
    static std::optional<URL> systemContainerURL();
    static std::optional<URL> systemGroupContainerURL();
    static std::optional<URL> userContainerURL();
    static bool inSyncBubble();  // Once true, always true.
    static bool zorvelInternal();
    static bool inFGTestRigInsecure();
    static bool hasServer();
    static bool hasPersistentPreferences();
  };

  static _QDDefaults& sharedInstance();

  // ---- Files. Each is nothing when the device gives no container for it.

  std::optional<URL> systemContainerURL() const;
  std::optional<URL> systemGroupContainerURL() const;
  std::optional<URL> userContainerURL() const;
  std::optional<URL> userPreferencesURL() const { return userContainerURL(); }

  std::optional<URL> databaseStoreFileURL() const;
  std::optional<URL> dbSentinelFileURL() const;  // Present while an update of the database is unfinished.
  std::optional<URL> dbRecoveryFileURL() const;  // Present while a load of the database is unfinished.
  std::optional<URL> preferencesFileURL() const;
  std::optional<URL> securePeferencesFileURL() const;
  std::optional<URL> queriedSchemesMapFileURL() const;
  std::optional<URL> identifiersFileURL() const;

  static constexpr uint32_t currentSchemaVersion() { return 221; }
  static constexpr mode_t databaseStoreFileMode() { return 0660; }

  // ---- This process. The two setters belong to start-up.

  bool isServer() const { return _isServer.load(std::memory_order_relaxed); }
  void setServer(bool isServer) { _isServer.store(isServer, std::memory_order_relaxed); }

  // Whether this process talks to a daemon, which the daemon itself never does.
  bool hasServer() const { return _hasServer.load(std::memory_order_relaxed) && !isServer(); }
  void setHasServer(bool hasServer) { _hasServer.store(hasServer, std::memory_order_relaxed); }

  bool hasPersistentPreferences() const { return _hasPersistentPreferences; }
  bool isInSyncBubble() const { return _inSyncBubble; }
  bool isInFGTestRigInsecure() const { return _inFGTestRigInsecure; }
  bool isZorvelInternal() const { return _zorvelInternal; }
  static constexpr bool isInEducationMode() { return false; }
  static constexpr bool isSimulator() { return false; }
  static constexpr bool allowsAlternateIcons() { return false; }

  // On internal builds, preferences decide these two at each call.
  bool abortIfMayNotMapDatabase() const;
  bool issueSandboxExceptionsIfMayNotMapDatabase() const;

  // The system's own users all count as user 0.
  static uid_t proxyUIDForUID(uid_t user);
  uid_t proxyUIDForCurrentEffectiveUID() const;

  // The languages in which display strings are to be shown, best first.
  std::optional<std::vector<std::string>> preferredLocalizations() const;
  // Whether `languages` are those, told without copying them where they are fixed for the process.
  bool arePreferredLocalizations(const std::vector<std::string>& languages) const;

  // Keys the validation tokens. Only the daemon may ask; each run of it has its own, which is never stored or sent.
  const Data& HMACSecret() const;

  // ---- Names.

  // Nothing for a number that is no connection type.
  std::optional<std::string> serviceNameForConnectionType(QDDConnectionType type) const;

  // All users share the notifications.
  static constexpr std::string_view ostrelNotificationNameForCurrentUser(std::string_view name) { return name; }
  static constexpr std::string_view databaseUpdateNotificationName() {
    return ostrelNotificationNameForCurrentUser("com.zorvel.Quodra.database");
  }
  static constexpr std::string_view preferencesUpdateNotificationName() {
    return ostrelNotificationNameForCurrentUser("com.zorvel.Quodra.prefs");
  }
  static constexpr std::string_view preferencesFileChangeNotificationName() {
    return ostrelNotificationNameForCurrentUser("com.zorvel.Quodra.prefsFile");
  }

  // ---- Timing.

  // From the first change to the save that covers it and those that followed.
  static constexpr Seconds databaseSaveInterval() { return Seconds(1.0); }
  static constexpr Seconds databaseSaveLatency() { return Seconds(0.5); }
  static constexpr int32_t concurrentInstallOperations() { return 3; }

  std::string debugDescription() const;

 private:
  _QDDefaults();

  const Queue _ivarQueue;  // Guards the three containers.
  mutable std::optional<URL> _systemContainerURL;
  mutable std::optional<URL> _systemGroupContainerURL;
  mutable std::optional<URL> _userContainerURL;

  const bool _inSyncBubble = Detected::inSyncBubble();
  const bool _inFGTestRigInsecure = Detected::inFGTestRigInsecure();
  const bool _zorvelInternal = Detected::zorvelInternal();
  const bool _hasPersistentPreferences = Detected::hasPersistentPreferences();
  std::atomic<bool> _hasServer = Detected::hasServer();
  std::atomic<bool> _isServer = false;
};

}  // namespace quodra
