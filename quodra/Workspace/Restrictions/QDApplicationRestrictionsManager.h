// Which applications and features device management allows (docs/restrictions.md). Any thread may ask, from inside the
// database's access queue too.
//
// Device management names the applications of the companion phone; every identifier here is this device's own. A
// client sees a change at its next question. The daemon follows changes itself, and has them announced.
#pragma once

#include <atomic>
#include <mutex>

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Workspace/Restrictions/ApplicationStateAnnouncer.h>

namespace quodra {

class Restrictions;

enum class RestrictedFeature : unsigned {
  News = 0,
  NewsWidget = 1,
  LimitedAdTracking = 2,
  TV = 3,
  SystemAppRemoval = 4,
  Radio = 5,
};

// Whether content of this rank may be shown under a maximum. A rank below 1 is "unrated".
constexpr bool isRatingWithin(int64_t rank, std::optional<int64_t> maximum) {
  return !maximum || rank < 1 || rank <= *maximum;
}

class QD_EXPORT QDApplicationRestrictionsManager {
 public:
  static QDApplicationRestrictionsManager& sharedInstance();
  // The shared manager, for the layers below.
  static Restrictions& restrictions();

  // The clients of device management in whose name the registry writes restrictions.
  static IdentifierSet activeRestrictionIdentifiers();

  // ---- Applications

  // Outside the allow-list, on the restricted list, or the application of a feature that is off.
  bool isApplicationRestricted(std::string_view identifier) { return isApplicationRestricted(identifier, {}); }
  // An application whose flags say that it is always available never is.
  bool isApplicationRestricted(std::string_view identifier, BundleFlags flags);
  bool isApplicationRestrictedCheckingFeatures(std::string_view identifier, bool checkFeatureRestrictions);
  bool isAppExtensionRestricted(std::string_view plugInIdentifier) const;

  bool isRatingAllowed(int64_t rank) { return isRatingWithin(rank, maximumRating()); }
  std::optional<int64_t> maximumRating();

  bool isWhitelistEnabled();
  // Nothing while no allow-list is in force.
  std::optional<IdentifierSet> whitelistedBundleIDs();
  IdentifierSet restrictedBundleIDs();
  // Blocked applications are not restricted for that.
  IdentifierSet blacklistedBundleID();
  // The same, but only if it is at hand.
  std::optional<IdentifierSet> blacklistedBundleIDs() const;

  // ---- Features

  // A feature is allowed unless its setting says no.
  bool isFeatureAllowed(RestrictedFeature feature) const;
  bool isAdTrackingEnabled() const { return !isFeatureAllowed(RestrictedFeature::LimitedAdTracking); }
  bool isSystemAppDeletionEnabled() const { return isFeatureAllowed(RestrictedFeature::SystemAppRemoval); }

  // ---- Managed documents

  bool isOpenInRestrictionInEffect() const;
  // Those of `targets` in which the originating application may have a document opened, in their order.
  std::vector<std::string> allowedOpenInAppBundleIDsAfterApplyingFilterToAppBundleIDs(
      std::vector<std::string> targets, std::string_view originatingAppBundleID,
      bool originatingAccountIsManaged) const;

  // ---- Removed system applications

  // The application to offer in place of a removed one. Only the TV and videos applications stand in for each other.
  std::string identifierForRemovedAppPrompt(std::string_view identifier) const;
  Result<> setApplication(std::string_view identifier, bool removed);
  // Drops the entries that name no application of the companion phone.
  Result<> cleanRemovedSystemApplicationsList();

  // ---- Following changes

  // The daemon's start-up call. It returns at once; the values are read when seeding is done. `announcer` is kept.
  void beginListeningForChanges(ApplicationStateAnnouncer& announcer);
  // Takes over the new values, and has one kind of change announced: of the allow-list's being in force, else of the
  // maximum rating, else of the list that counts.
  void handleQKEffectiveSettingsChanged();
  void clearAllValues();

  // Each holds until the next change.
  void setWhitelistedBundleIDs(IdentifierSet identifiers);
  void setBlacklistedBundleIDs(IdentifierSet identifiers);
  void setRestrictedBundleIDs(IdentifierSet identifiers);

  // What is in only one of the two.
  static IdentifierSet calculateSetDifference(const IdentifierSet& before, const IdentifierSet& after);

 private:
  struct Values;
  using SharedValues = std::shared_ptr<const Values>;

  QDApplicationRestrictionsManager() = default;

  // The values to go by now. Each thread keeps those that it last got, with a count of their own, for as long as they
  // stand: questions from many threads then share no lock and no reference count.
  SharedValues values();
  // The shared values when they stand, else a new reading of device management.
  SharedValues currentValues();
  SharedValues replaceValues(SharedValues values);
  void setList(IdentifierSet Values::*list, IdentifierSet identifiers);
  void announce(const Values& before, const Values& after);

  // Guards _values, and is never held while waiting for the database.
  const Queue _restrictionsAccessQueue = Queue::concurrent("com.zorvel.qdd.restrictionsmanager");
  SharedValues _values;
  // Rises, inside a barrier of that queue, with every change of _values.
  std::atomic<uint64_t> _replacements = 1;

  // A client's.
  std::once_flag _observing;
  DistributedObserver _stateChanges;

  // The daemon's. Changes are taken up one at a time on this queue, which guards the announcer.
  const Queue _changesQueue = Queue::serial("com.zorvel.qdd.restrictionsmanager.changes");
  ApplicationStateAnnouncer* _announcer = nullptr;
  NotificationWatch _settingsChanges;
};

}  // namespace quodra
