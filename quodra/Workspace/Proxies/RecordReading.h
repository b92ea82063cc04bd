// From a bundle's record to what its proxy holds. Readers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Workspace/Proxies/ApplicationDetails.h>
#include <quodra/Workspace/Proxies/BoundIcon.h>
#include <quodra/Workspace/Proxies/BundleDetails.h>
#include <quodra/Workspace/Proxies/BundleTypes.h>

namespace quodra {

// The unit must have a record. Each function that takes the record instead reads it as it lies in the context's
// snapshot, and so must be given one found there since the last write.
BoundIcon readBoundIcon(const QDContext& context, BundleUnit unit);
// The same with the bundle's URL, which its details hold too, already made.
BoundIcon readBoundIcon(const QDContext& context, const QDBundleData& record, std::optional<URL> bundleURL);
BundleDetails readBundleDetails(const QDContext& context, BundleUnit unit, QDBundleType type);
BundleDetails readBundleDetails(const QDContext& context, const QDBundleData& record, QDBundleType type);
// The details' bundle type alone.
std::optional<std::string> readBundleType(const QDContext& context, BundleUnit unit, QDBundleType type);
std::optional<std::string> readBundleType(const QDContext& context, const QDBundleData& record, QDBundleType type);
ApplicationDetails readApplicationDetails(const QDContext& context, BundleUnit unit);
ApplicationDetails readApplicationDetails(const QDContext& context, const QDBundleData& record);

}  // namespace quodra
