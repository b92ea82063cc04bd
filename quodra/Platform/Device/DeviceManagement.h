// Device management: what those who manage the device forbid. Each of them, a "client", keeps one dictionary in a file
// under the device root (docs/restrictions.md), and the strictest reading of them all is in effect. Any thread.
#pragma once

#include <memory>
#include <set>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

using IdentifierSet = std::set<std::string, std::less<>>;

inline constexpr std::string_view kRestrictionsDirectory = "/etc/Restrictions";
// A system notification, posted once a change is on the disk.
inline constexpr std::string_view kRestrictionsChangedNotification = "com.zorvel.devicemanagement.changed";

namespace restrictionKeys {

// Arrays of bundle identifiers.
inline constexpr std::string_view kAllowedApplications = "AllowedApplications";
inline constexpr std::string_view kBlockedApplications = "BlockedApplications";
inline constexpr std::string_view kRestrictedApplications = "RestrictedApplications";
inline constexpr std::string_view kRemovedSystemApplications = "RemovedSystemApplications";
inline constexpr std::string_view kManagedApplications = "ManagedApplications";

// An integer.
inline constexpr std::string_view kMaximumRating = "MaximumRating";

// Booleans.
inline constexpr std::string_view kAllowNews = "AllowNews";
inline constexpr std::string_view kAllowNewsWidget = "AllowNewsWidget";
inline constexpr std::string_view kForceLimitedAdTracking = "ForceLimitedAdTracking";
inline constexpr std::string_view kAllowTV = "AllowTV";
inline constexpr std::string_view kAllowSystemAppRemoval = "AllowSystemAppRemoval";
inline constexpr std::string_view kAllowRadio = "AllowRadio";
inline constexpr std::string_view kAllowOpenFromManaged = "AllowOpenFromManagedToUnmanaged";
inline constexpr std::string_view kAllowOpenToManaged = "AllowOpenFromUnmanagedToManaged";

}  // namespace restrictionKeys

// The restrictions of all clients at one moment. A value of the wrong type counts as absent.
class QD_EXPORT EffectiveRestrictions {
 public:
  // The files are read again only after a change, and every caller gets the same object until then.
  static std::shared_ptr<const EffectiveRestrictions> current();
  // Has the next caller read the files, for a change that came without its notification.
  static void invalidate();
  // Two equal stamps mean that current() has had no change to take up in between, unless invalidate() was called.
  // Take one before calling current().
  static uint64_t changeStamp();

  explicit EffectiveRestrictions(std::vector<Dictionary> clients) : _clients(std::move(clients)) {}

  // The applications that every allow-list names; nothing when no client has such a list.
  std::optional<IdentifierSet> allowedApplications() const;
  // Neither includes the system applications that have been removed.
  IdentifierSet blockedApplications() const;
  IdentifierSet restrictedApplications() const;
  IdentifierSet removedSystemApplications() const;

  std::optional<int64_t> maximumRating() const;
  // Nothing when no client sets it. Where clients differ, the answer that restricts wins.
  std::optional<bool> boolean(std::string_view key) const;

  // Whether documents are kept from crossing between managed and unmanaged applications, in either direction.
  bool isOpenInRestricted() const;
  // Those of `targets` that may be given a document of `source`, in their order.
  std::vector<std::string> allowedOpenInTargets(std::vector<std::string> targets, std::string_view source,
                                                bool accountIsManaged) const;

 private:
  IdentifierSet unionOf(std::string_view key) const;
  IdentifierSet unionWithoutRemoved(std::string_view key) const;

  std::vector<Dictionary> _clients;
};

// Replaces all of one client's restrictions, atomically, and announces the change. It takes the root's owner.
QD_EXPORT Result<> applyRestrictions(std::string_view client, const Dictionary& restrictions);

}  // namespace quodra
