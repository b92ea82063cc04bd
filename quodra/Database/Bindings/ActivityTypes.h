// Binds a bundle under the user-activity types that it declares. Readers and writers as in QDDatabase.h.
#pragma once

#include <set>

#include <quodra/Database/QDDatabase.h>

namespace quodra {

// Nothing when the bundle declares none.
std::optional<std::set<std::string>> _QDBundleCopyUserActivityTypes(const QDDatabase& db, const QDBundleData& bundle);

// Bundles declare no domains.
inline std::optional<std::set<std::string>> _QDBundleCopyUserActivityDomainNames(const QDDatabase&,
                                                                                 const QDBundleData&) {
  return std::nullopt;
}

// Both go through every activity type and return the first failure. `bundle` may lie in the image.
Result<> _QDBundleActivateBindingsForUserActivityTypes(QDDatabase& db, BundleUnit unit, const QDBundleData& bundle);
Result<> _QDBundleDeactivateBindingsForUserActivityTypes(QDDatabase& db, BundleUnit unit, const QDBundleData& bundle);

}  // namespace quodra
