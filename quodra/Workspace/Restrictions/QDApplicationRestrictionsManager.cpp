#include <algorithm>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/NewsIdentifiers.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Core/SeparateCount.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Workspace/Restrictions/CompanionApplications.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {
namespace {

using Manager = QDApplicationRestrictionsManager;

constexpr std::string_view kRestrictionClient = "com.zorvel.qdd.appremoval";
constexpr std::string_view kPretendOpenInRestrictionPreference = "QDPretendOpenInRestrictionInEffect";
constexpr std::string_view kFriendLocatingFact = "ZOVAllowed";

constexpr std::string_view kRadioIdentifier = "com.zorvel.TesselRadio";
constexpr std::string_view kFriendLocatorIdentifier = "com.zorvel.ombrel.zov1";
constexpr std::string_view kTVIdentifier = "com.zorvel.tv";
constexpr std::string_view kVideosIdentifier = "com.zorvel.videos";

// By RestrictedFeature.
constexpr std::string_view kFeatureSettings[] = {
    restrictionKeys::kAllowNews, restrictionKeys::kAllowNewsWidget,       restrictionKeys::kForceLimitedAdTracking,
    restrictionKeys::kAllowTV,   restrictionKeys::kAllowSystemAppRemoval, restrictionKeys::kAllowRadio,
};

bool deviceAllowsFriendLocating() {
  static const bool allows = deviceFact(kFriendLocatingFact).boolean().value_or(true);
  return allows;
}

Result<> _QDApplyRestrictedSet(const IdentifierSet& identifiers, std::string_view restriction) {
  const Dictionary restrictions{{restriction, Value::arrayOf(identifiers)}};
  QD_LOG_NOTICE(kDefaultLog, "Ruskel applyRestrictionDictionary:%@ clientType:%@", restrictions, kRestrictionClient);
  const Result<> applied = applyRestrictions(kRestrictionClient, restrictions);
  QD_LOG_NOTICE(kDefaultLog, "Ruskel applyRestrictionDictionary complete with result %@ %@", int{applied.has_value()},
                applied ? "" : applied.error().description());
  return applied;
}

// Installations edit the list side by side. Resolving waits for the database, so it happens outside the lock, and
// again if somebody else has got in first.
Result<> editRemovedApplications(Unresolved unresolved, FunctionRef<void(IdentifierSet&)> edit) {
  static auto& writing = *new std::mutex;
  while (true) {
    const IdentifierSet stored = EffectiveRestrictions::current()->removedSystemApplications();
    IdentifierSet edited = _QDResolveIdentifiers(stored, unresolved);

    const std::lock_guard lock(writing);
    if (EffectiveRestrictions::current()->removedSystemApplications() != stored) continue;
    edit(edited);
    return _QDApplyRestrictedSet(edited, restrictionKeys::kRemovedSystemApplications);
  }
}

class SharedManagerRestrictions final : public Restrictions {
  bool isRatingAllowed(uint64_t ratingRank) override {
    return Manager::sharedInstance().isRatingAllowed(static_cast<int64_t>(ratingRank));
  }
  bool isApplicationRestricted(std::string_view identifier, BundleFlags flags) override {
    return Manager::sharedInstance().isApplicationRestricted(identifier, flags);
  }
  bool isAppExtensionRestricted(std::string_view identifier) override {
    return Manager::sharedInstance().isAppExtensionRestricted(identifier);
  }
};

}  // namespace

// One reading of device management, in this device's identifiers. It is replaced whole, so that no question ever sees
// half a change.
struct Manager::Values {
  explicit Values(std::shared_ptr<const EffectiveRestrictions> reading)
      : source(std::move(reading)),
        blacklisted(_QDResolveIdentifiers(source->blockedApplications())),
        restricted(_QDResolveIdentifiers(source->restrictedApplications())),
        maximumRating(source->maximumRating()) {
    const std::optional<IdentifierSet> allowed = source->allowedApplications();
    isWhitelistEnabled = allowed.has_value();
    if (allowed) whitelisted = _QDResolveIdentifiers(*allowed);
  }

  std::shared_ptr<const EffectiveRestrictions> source;
  bool isWhitelistEnabled;
  IdentifierSet whitelisted;
  IdentifierSet blacklisted;
  IdentifierSet restricted;
  std::optional<int64_t> maximumRating;
};

Manager& Manager::sharedInstance() {
  static auto& manager = *new Manager;
  return manager;
}

Restrictions& Manager::restrictions() {
  static SharedManagerRestrictions restrictions;
  return restrictions;
}

IdentifierSet Manager::activeRestrictionIdentifiers() { return {std::string(kRestrictionClient)}; }

// ---- The cache

Manager::SharedValues Manager::values() {
  // What this thread got last stands while the values have not been replaced and, in a client, device management has
  // posted no change. Both are read before the values, so a change meanwhile has the next question look again.
  struct Taken {
    uint64_t replacements = 0;
    uint64_t stamp = 0;
    SharedValues values;
  };
  thread_local Taken taken;
  const uint64_t replacements = _replacements.load(std::memory_order_acquire);
  const uint64_t stamp = _QDDefaults::sharedInstance().isServer() ? 0 : EffectiveRestrictions::changeStamp();
  if (taken.values && taken.replacements == replacements && taken.stamp == stamp) return taken.values;
  taken = {replacements, stamp, separatelyCounted(currentValues())};
  return taken.values;
}

Manager::SharedValues Manager::currentValues() {
  const bool isServer = _QDDefaults::sharedInstance().isServer();
  const SharedValues cached = _restrictionsAccessQueue.sync([this] { return _values; });
  // The daemon's values change only in step with its announcements.
  if (cached && isServer) return cached;

  auto reading = EffectiveRestrictions::current();
  if (cached && cached->source == reading) return cached;

  if (!isServer) {
    std::call_once(_observing, [this] {
      _stateChanges = DistributedObserver(kApplicationStateChangedNotification, Queue::global(),
                                          [this](const DistributedNotification&) {
                                            EffectiveRestrictions::invalidate();
                                            clearAllValues();
                                          });
    });
  }
  const auto loaded = std::make_shared<const Values>(std::move(reading));
  _restrictionsAccessQueue.syncBarrier([&] {
    if (_values != cached) return;
    _values = loaded;
    _replacements.fetch_add(1, std::memory_order_release);
  });
  return loaded;
}

// Returns the old ones.
Manager::SharedValues Manager::replaceValues(SharedValues values) {
  return _restrictionsAccessQueue.syncBarrier([&] {
    _replacements.fetch_add(1, std::memory_order_release);
    return std::exchange(_values, std::move(values));
  });
}

void Manager::clearAllValues() { replaceValues(nullptr); }

void Manager::setList(IdentifierSet Values::*list, IdentifierSet identifiers) {
  const SharedValues loaded = values();
  _restrictionsAccessQueue.syncBarrier([&] {
    Values changed = _values ? *_values : *loaded;
    changed.*list = std::move(identifiers);
    _values = std::make_shared<const Values>(std::move(changed));
    _replacements.fetch_add(1, std::memory_order_release);
  });
}

void Manager::setWhitelistedBundleIDs(IdentifierSet identifiers) {
  setList(&Values::whitelisted, std::move(identifiers));
}

void Manager::setBlacklistedBundleIDs(IdentifierSet identifiers) {
  setList(&Values::blacklisted, std::move(identifiers));
}

void Manager::setRestrictedBundleIDs(IdentifierSet identifiers) {
  setList(&Values::restricted, std::move(identifiers));
}

// ---- Applications

bool Manager::isApplicationRestricted(std::string_view identifier, BundleFlags flags) {
  return !flags.has(BundleFlag::AlwaysAvailable) && isApplicationRestrictedCheckingFeatures(identifier, true);
}

bool Manager::isApplicationRestrictedCheckingFeatures(std::string_view identifier, bool checkFeatureRestrictions) {
  const SharedValues now = values();
  if (now->isWhitelistEnabled && !now->whitelisted.contains(identifier)) return true;
  if (now->restricted.contains(identifier)) return true;
  if (!checkFeatureRestrictions) return false;

  if (_QDIsNewsBundleIdentifier(identifier)) return !isFeatureAllowed(RestrictedFeature::News);
  if (equalIgnoringCase(identifier, kRadioIdentifier)) return !isFeatureAllowed(RestrictedFeature::Radio);
  return equalIgnoringCase(identifier, kFriendLocatorIdentifier) && !deviceAllowsFriendLocating();
}

bool Manager::isAppExtensionRestricted(std::string_view plugInIdentifier) const {
  return _QDIsNewsWidgetBundleIdentifier(plugInIdentifier) && !isFeatureAllowed(RestrictedFeature::NewsWidget);
}

std::optional<int64_t> Manager::maximumRating() { return values()->maximumRating; }
bool Manager::isWhitelistEnabled() { return values()->isWhitelistEnabled; }
IdentifierSet Manager::restrictedBundleIDs() { return values()->restricted; }
IdentifierSet Manager::blacklistedBundleID() { return values()->blacklisted; }

std::optional<IdentifierSet> Manager::whitelistedBundleIDs() {
  const SharedValues now = values();
  return now->isWhitelistEnabled ? std::optional(now->whitelisted) : std::nullopt;
}

std::optional<IdentifierSet> Manager::blacklistedBundleIDs() const {
  return _restrictionsAccessQueue.sync([this] { return _values ? std::optional(_values->blacklisted) : std::nullopt; });
}

// ---- Features and managed documents

bool Manager::isFeatureAllowed(RestrictedFeature feature) const {
  const auto index = static_cast<size_t>(feature);
  return index >= std::size(kFeatureSettings) ||
         EffectiveRestrictions::current()->boolean(kFeatureSettings[index]).value_or(true);
}

bool Manager::isOpenInRestrictionInEffect() const {
  if (EffectiveRestrictions::current()->isOpenInRestricted()) return true;
  return _QDDefaults::sharedInstance().isZorvelInternal() &&
         booleanReading(Preferences::ofAnyApplication().value(kPretendOpenInRestrictionPreference)).value_or(false);
}

std::vector<std::string> Manager::allowedOpenInAppBundleIDsAfterApplyingFilterToAppBundleIDs(
    std::vector<std::string> targets, std::string_view originatingAppBundleID, bool originatingAccountIsManaged) const {
  return EffectiveRestrictions::current()->allowedOpenInTargets(std::move(targets), originatingAppBundleID,
                                                                originatingAccountIsManaged);
}

// ---- Removed system applications

std::string Manager::identifierForRemovedAppPrompt(std::string_view identifier) const {
  if (equalIgnoringCase(identifier, kTVIdentifier) || equalIgnoringCase(identifier, kVideosIdentifier)) {
    identifier = isFeatureAllowed(RestrictedFeature::TV) ? kTVIdentifier : kVideosIdentifier;
  }
  return std::string(identifier);
}

// Earlier edits wrote this device's identifiers, which resolve to nothing and must stay.
Result<> Manager::setApplication(std::string_view identifier, bool removed) {
  const Result<> written = editRemovedApplications(Unresolved::Keep, [&](IdentifierSet& list) {
    if (removed) {
      list.emplace(identifier);
      QD_LOG_NOTICE(kDefaultLog, "Added identifier %@ to removedSystemApplications list", identifier);
    } else {
      list.erase(std::string(identifier));
      QD_LOG_NOTICE(kDefaultLog, "Removed identifier %@ from removedSystemApplications list", identifier);
    }
  });
  if (!written) {
    QD_LOG_ERROR(kDefaultLog, "Failed to %@ app with bundleID: %@", removed ? "remove" : "restore", identifier);
  }
  return written;
}

Result<> Manager::cleanRemovedSystemApplicationsList() {
  const Result<> written = editRemovedApplications(Unresolved::Drop, [](IdentifierSet&) {});
  if (!written) QD_LOG_ERROR(kDefaultLog, "Failed to cleanup removedSystemApps list");
  return written;
}

// ---- Following changes

void Manager::beginListeningForChanges(ApplicationStateAnnouncer& announcer) {
  auto begin = [this, &announcer] {
    QD_LOG_NOTICE(kDefaultLog, "Fetching all restrictions values and listening for change notifications");
    _announcer = &announcer;
    _settingsChanges = NotificationWatch(kRestrictionsChangedNotification, _changesQueue,
                                         [this] { handleQKEffectiveSettingsChanged(); });
    replaceValues(std::make_shared<const Values>(EffectiveRestrictions::current()));
  };
  // Until the database is seeded, identifiers would resolve to nothing.
  if (const Group* seeding = _QDDatabaseGetSeedingGroup()) {
    seeding->notify(_changesQueue, begin);
  } else {
    _changesQueue.async(begin);
  }
}

void Manager::handleQKEffectiveSettingsChanged() {
  _changesQueue.sync([this] {
    const Transaction transaction;
    const auto after = std::make_shared<const Values>(EffectiveRestrictions::current());
    const SharedValues before = replaceValues(after);
    if (before && _announcer) announce(*before, *after);
  });
}

void Manager::announce(const Values& before, const Values& after) {
  if (before.isWhitelistEnabled != after.isWhitelistEnabled) {
    QD_LOG_NOTICE(kDefaultLog, "QDAppRestrictionsManager: whitelist turned %@",
                  after.isWhitelistEnabled ? "ON" : "OFF");
    _announcer->scanForApplicationStateChangesWithWhitelist((after.isWhitelistEnabled ? after : before).whitelisted);
  } else if (before.maximumRating != after.maximumRating) {
    QD_LOG_NOTICE(kDefaultLog, "QDAppRestrictionsManager: new max rating set to %@", after.maximumRating);
    _announcer->scanForApplicationStateChangesFromRank(before.maximumRating, after.maximumRating);
  } else {
    const auto list = after.isWhitelistEnabled ? &Values::whitelisted : &Values::restricted;
    const IdentifierSet changed = calculateSetDifference(before.*list, after.*list);
    if (!changed.empty()) _announcer->sendApplicationStateChangedNotificationsFor(changed);
  }
}

IdentifierSet Manager::calculateSetDifference(const IdentifierSet& before, const IdentifierSet& after) {
  QD_LOG_DEBUG(kDefaultLog, "QDAppRestrictionsManager: comparing old %@ to new %@", Value::arrayOf(before),
               Value::arrayOf(after));
  IdentifierSet difference;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::inserter(difference, difference.end()));
  return difference;
}

}  // namespace quodra
