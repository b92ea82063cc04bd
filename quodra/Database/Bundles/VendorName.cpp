#include <quodra/Database/Bundles/VendorName.h>
#include <quodra/Database/Strings.h>

namespace quodra {
namespace {

constexpr std::string_view kMakerPrefix = "com.zorvel.";
constexpr const char* kMakerName = "Zorvel";

std::optional<std::string> vendorOfIdentifier(const std::optional<std::string>& identifier) {
  if (!identifier) return std::nullopt;
  if (identifier->starts_with(kMakerPrefix)) return kMakerName;
  return "BundleID:" + identifier->substr(0, identifier->rfind('.'));
}

}  // namespace

std::optional<std::string> vendorNameForDeviceIdentifiers(const QDDatabase& db, const QDBundleData& bundle) {
  std::optional<std::string> vendor = copyString(db, bundle.vendorName);
  if (!vendor) vendor = vendorOfIdentifier(copyString(db, bundle.exactIdentifier));
  if (vendor && bundle._bundleFlags.has(BundleFlag::BetaApp)) return "Beta:" + *vendor;
  return vendor;
}

}  // namespace quodra
