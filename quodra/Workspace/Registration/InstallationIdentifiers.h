// Keeping the device identifiers in step with the applications that come and go. Readers as in Database/QDDatabase.h.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Session/Context.h>

namespace quodra {

inline constexpr std::string_view kQDDeviceIDForVendorEntitlement =
    "com.zorvel.qdapplicationproxy.deviceidentifierforvendor";
inline constexpr std::string_view kQDClearAdvertisingIdentifierEntitlement = "com.zorvel.quodra.clearadvertisingid";

// For whom an identifier is.
struct VendorApplication {
  std::string vendorName;
  std::string bundleIdentifier;
};

// Nothing for a unit without a record.
std::optional<VendorApplication> vendorApplication(const QDDatabase& db, BundleUnit unit);

// Both tell the daemon's identifier service, also from inside the daemon, and do not wait for it. The service hears
// what this process tells it in the order told.
void generateIdentifiersForInstallation(const QDContext& context, BundleUnit application);
void clearIdentifiersForUninstallation(const QDContext& context, BundleUnit application);

// While one exists, what the two above tell is gathered and sent a run at a time from a queue of its own, and the rest
// when the last one ends, so that registering every application does not cost a send each. What is gathered is bounded
// by the applications registered meanwhile. Any thread.
class IdentifierNewsBatch {
 public:
  IdentifierNewsBatch();
  IdentifierNewsBatch(const IdentifierNewsBatch&) = delete;
  ~IdentifierNewsBatch();
};

}  // namespace quodra
