// Who counts as an application's vendor when device identifiers are handed out. Readers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/QDDatabase.h>

namespace quodra {

// The vendor that the store names, or else one derived from the identifier. Beta builds have a vendor of their own.
std::optional<std::string> vendorNameForDeviceIdentifiers(const QDDatabase& db, const QDBundleData& bundle);

}  // namespace quodra
