// Keeps the identifiers that the device hands out: one for each vendor, which that vendor's applications share, and one
// for advertising. The file follows within three seconds of a change. Any thread of the daemon may use the cache; calls
// return at once, and take effect in their order.
#pragma once

#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Server/Identifiers/IdentifierTable.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/Registration/InstallationIdentifiers.h>

namespace quodra {

// Where earlier systems kept the file. It is moved at its first use.
inline constexpr std::string_view kOldIdentifiersFilePath = "/var/db/qdd/com.zorvel.qddidentifiers.plist";

class _QDDeviceIdentifierCache {
 public:
  using Completion = UniqueFunction<void(std::optional<UUID>)>;

  static _QDDeviceIdentifierCache& sharedCache();

  // Makes the identifier if there is none yet. The answer is nothing while the file is out of reach, except that the
  // advertising identifier is the null UUID before the first unlock and while tracking is not allowed.
  void getIdentifierOfType(DeviceIdentifierType type, VendorApplication application, Completion completion = {});

  void clearIdentifiersForUninstallation(VendorApplication application);
  void clearAllIdentifiersOfType(DeviceIdentifierType type);

 private:
  _QDDeviceIdentifierCache() = default;

  // These run on the queue.
  IdentifierTable* allIdentifiersNotDispatched();
  Result<> load();
  Result<> loadFromOldLocation();
  std::optional<UUID> identifier(DeviceIdentifierType type, const VendorApplication& application);
  std::optional<UUID> vendorIdentifier(const VendorApplication& application);
  std::optional<UUID> advertisingIdentifier();
  void save();

  // Guards the rest.
  const Queue _queue = Queue::serial("com.zorvel.quodra.deviceidentifiers");
  std::optional<IdentifierTable> _identifiers;  // Nothing until it is loaded.
  bool _replacesOldFile = false;
  QDCoalescingFlag _saveFlag = 0;
};

}  // namespace quodra
