// Keeps the identifiers that the device hands out: one for each vendor, which that vendor's applications share, and one
// for advertising. The file follows within three seconds of a change. Any thread of the daemon may use the cache; calls
// return at once, and take effect in their order.
//
// The table is shared by every user of the device, so it is bounded: it names at most kMaxIdentifiedApplications
// applications, and each user other than the daemon's own and user 0 adds at most kApplicationsPerOtherUser of them
// while the daemon runs. Past either bound a new application gets POSIX 69 (quota) and the table stays as it is.
#pragma once

#include <sys/types.h>

#include <map>

#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Server/Identifiers/IdentifierTable.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/Registration/InstallationIdentifiers.h>

namespace quodra {

// Where earlier systems kept the file. It is moved at its first use.
inline constexpr std::string_view kOldIdentifiersFilePath = "/var/db/qdd/com.zorvel.qddidentifiers.plist";

inline constexpr size_t kMaxIdentifiedApplications = 4096;
inline constexpr size_t kApplicationsPerOtherUser = 32;

class _QDDeviceIdentifierCache {
 public:
  using Completion = UniqueFunction<void(Result<std::optional<UUID>>)>;

  static _QDDeviceIdentifierCache& sharedCache();

  // Makes the identifier if there is none yet, counting a new application against the share of `user`. The answer is
  // nothing while the file is out of reach, except that the advertising identifier is the null UUID before the first
  // unlock and while tracking is not allowed.
  void getIdentifierOfType(DeviceIdentifierType type, VendorApplication application, uid_t user,
                           Completion completion = {});

  void clearIdentifiersForUninstallation(VendorApplication application);
  void clearAllIdentifiersOfType(DeviceIdentifierType type);

 private:
  _QDDeviceIdentifierCache() = default;

  // These run on the queue.
  IdentifierTable* allIdentifiersNotDispatched();
  Result<> load();
  Result<> loadFromOldLocation();
  Result<std::optional<UUID>> identifier(DeviceIdentifierType type, const VendorApplication& application, uid_t user);
  Result<std::optional<UUID>> vendorIdentifier(const VendorApplication& application, uid_t user);
  Result<> admitNewApplication(const IdentifierTable& table, uid_t user);
  std::optional<UUID> advertisingIdentifier();
  void save();

  // Guards the rest.
  const Queue _queue = Queue::serial("com.zorvel.quodra.deviceidentifiers");
  std::optional<IdentifierTable> _identifiers;  // Nothing until it is loaded.
  bool _replacesOldFile = false;
  std::map<uid_t, size_t> _addedByOtherUsers;  // Applications that each such user has added since the start.
  QDCoalescingFlag _saveFlag = 0;
};

}  // namespace quodra
