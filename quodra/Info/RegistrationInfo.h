// The request for one registration: what to register, in place of what, and what the file system says about it. It is a
// plain value, which a client sends to the daemon.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Registrar.h>

namespace quodra {

// The daemon refuses any other.
inline constexpr uint32_t kRegistrationInfoVersion = 7;

enum class RegistrationAction : uint32_t { None = 0, Bundle = 203, Plugin = 204, LibraryItem = 205 };

struct QDRegistrationInfo {
  QDRegistrationInfo() = default;
  // A request of the current version.
  QDRegistrationInfo(RegistrationAction action, QDBundleClass bundleClass, RegistrationOptions options,
                     ContainerUnit container, UnitID replaced);

  // Checks no value; what is missing is zero.
  explicit QDRegistrationInfo(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const;

  bool operator==(const QDRegistrationInfo&) const = default;

  uint32_t version = 0;
  RegistrationAction action = RegistrationAction::None;
  RegistrationOptions options;
  ItemFlags itemFlags;
  ContainerUnit containerUnit;
  UnitID bundleUnit;  // The bundle or plug-in record to replace, if one is known.
  QDBundleClass bundleClass = QDBundleClass::None;
  uint64_t inoBundle = 0;
  uint64_t inoExec = 0;  // Zero until the registration data have been gathered.
  uint32_t userID = 0;   // The owner of the bundle's directory.
  Date contentModDate{};
  uint64_t volumeIdentifier = 0;
};

// Fills in the date, the owner and the volume.
Result<> Copy_FSNode_Into_QDRegistrationInfo(const FSNode& node, QDRegistrationInfo& info);

// What a registration that succeeded tells its caller.
struct RegistrationOutcome {
  BundleUnit unit{};                      // None for a plug-in.
  std::vector<URL> nestedApplications{};  // Found among the library items, for the caller to register.
  bool childItemsTrusted = false;         // Whether those are to be registered as trusted.
};

}  // namespace quodra
