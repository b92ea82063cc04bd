#include <quodra/Database/Bindings/ActivityTypes.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Strings.h>

namespace quodra {
namespace {

template <class Operation>
Result<> forEveryActivityType(const QDDatabase& db, BundleUnit unit, const QDBundleData& bundle, Operation operation) {
  if (!unit) return fail(Status::BadParameter);
  std::vector<StringRef> types = copyArrayValues<StringRef>(db, bundle.activityTypes);
  Result<> outcome;
  for (const StringRef type : std::set(types.begin(), types.end())) keepFirstFailure(outcome, operation(type));
  return outcome;
}

}  // namespace

std::optional<std::set<std::string>> _QDBundleCopyUserActivityTypes(const QDDatabase& db, const QDBundleData& bundle) {
  const std::vector<std::string> types = _QDDatabaseGetStringArray(db, bundle.activityTypes);
  if (types.empty()) return std::nullopt;
  return std::set(types.begin(), types.end());
}

Result<> _QDBundleActivateBindingsForUserActivityTypes(QDDatabase& db, BundleUnit unit, const QDBundleData& bundle) {
  return forEveryActivityType(db, unit, bundle, [&](StringRef type) {
    return _QDBindableActivate(db, unit, QDBindingMapID::ActivityType, type,
                               _QDBundleComparePriority_BindableComparitor);
  });
}

Result<> _QDBundleDeactivateBindingsForUserActivityTypes(QDDatabase& db, BundleUnit unit, const QDBundleData& bundle) {
  return forEveryActivityType(db, unit, bundle, [&](StringRef type) {
    return _QDBindableDeactivate(db, unit, QDBindingMapID::ActivityType, type);
  });
}

}  // namespace quodra
