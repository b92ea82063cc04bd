#include <quodra/Base/Advertisements.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Database/Bindings/ActivityTypes.h>
#include <quodra/Database/Bindings/ClaimedActivities.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/MappingRules.h>

namespace quodra {
namespace {

constexpr std::string_view kBuiltInActivityTypes[] = {"HYUserActivityTypeBrowsingWeb", _QDUserActivityTypeSonquill,
                                                      _QDUserActivityTypeVocali, "com.zorvel.GameController"};

Result<ClaimedActivities> gatherClaimedActivities() {
  QDContext context = QD_TRY(_QDContextInit());
  ClaimedActivities claimed;
  QD_TRY(_QDEnumerateViableBundlesOfClass(context, QDBundleClass::Application,
                                          [&](BundleUnit, const QDBundleData& bundle) {
                                            if (auto types = _QDBundleCopyUserActivityTypes(context.db(), bundle))
                                              claimed.activityTypes.merge(*types);
                                            if (auto names = _QDBundleCopyUserActivityDomainNames(context.db(), bundle))
                                              claimed.domainNames.merge(*names);
                                          }));
  for (const std::string_view type : kBuiltInActivityTypes) {
    claimed.activityTypes.insert(_QDCopyAdvertisementStringForTeamIdentifierAndActivityType({}, type));
  }
  return claimed;
}

}  // namespace

Result<ClaimedActivities> _QDCopyClaimedActivityIdentifiersAndDomains() {
  if (_QDCurrentProcessMayMapDatabase()) return asDatabaseReader(gatherClaimedActivities);
  auto [types, names] = QD_TRY(withStatusError(_QDDReadService.call(messages::getAllUserActivityTypesAndDomainNames)));
  return ClaimedActivities{std::move(types), std::move(names)};
}

std::optional<std::set<std::string>> _QDCopyUserActivityDomainNamesForBundleID() { return std::nullopt; }

}  // namespace quodra
