/*
 * Finds the applications bound to an activity type and returns them in order of preference. Each
 * bound unit is looked up in the database, dropped if it is restricted or has launching disabled,
 * and otherwise placed among those already ranked by comparing it with one neighbour after
 * another. Nothing is kept between calls.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Database/Strings.h>
#include <quodra/Workspace/QDQuery/ActivityContinuation.h>

namespace quodra {
namespace {

constexpr std::string_view kDialerIdentifier = "com.zorvel.dialer";

bool maySelect(const QDDatabase& db, const QDBundleData& bundle, std::string_view activityType) {
  const std::string identifier = copyString(db, bundle.exactIdentifier).value_or("");
  Restrictions& restrictions = Restrictions::shared();
  if (restrictions.isRatingAllowed(bundle.ratingRank) &&
      !restrictions.isApplicationRestricted(identifier, bundle._bundleFlags))
    return !bundle._bundleFlags.has(BundleFlag::LaunchDisabled);
  QD_LOG_NOTICE(kDefaultLog, "%@ is currently restricted and cannot be returned for activity type %@.", identifier,
                activityType);
  return false;
}

// Not transitive: versions count only between copies of one application.
bool isMoreSuitable(const QDDatabase& db, const QDBundleData& a, const QDBundleData& b) {
  const bool aIsRemote = _QDBundleDataMayBeOnNetwork(db, a);
  if (aIsRemote != _QDBundleDataMayBeOnNetwork(db, b)) return !aIsRemote;
  if (a.identifier != b.identifier) {
    const StringRef dialer = _QDDatabaseGetStringForRBString(db, kDialerIdentifier, Fold::Yes);
    if (dialer && (a.identifier == dialer || b.identifier == dialer)) return a.identifier == dialer;
  } else if (a._version != b._version) {
    // With A at version 2 and time 1, another application B at time 2, and an older copy of A at
    // version 1 and time 3, A beats its older copy, that copy beats B, and B beats A.
    return a._version > b._version;
  }
  return a._rtime > b._rtime;
}

}  // namespace

std::vector<BundleUnit> applicationsContinuingActivity(const QDDatabase& db, std::string_view activityType) {
  std::vector<BundleUnit> ranked;
  for (const BundleUnit unit : boundValues<BundleUnit>(db, QDBindingMapID::ActivityType, activityType)) {
    const QDBundleData* bundle = _QDBundleGet(db, unit);
    if (!bundle || !maySelect(db, *bundle, activityType)) continue;
    // An insertion sort, since the library's sorts need a transitive order.
    auto place = ranked.end();
    while (place != ranked.begin() && isMoreSuitable(db, *bundle, *_QDBundleGet(db, place[-1]))) --place;
    // A tie leaves the newcomer behind, so equals keep the order in which the bindings gave them.
    ranked.insert(place, unit);
  }
  return ranked;
}

}  // namespace quodra
