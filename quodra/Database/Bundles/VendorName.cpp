#include <quodra/Database/Bundles/VendorName.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr std::string_view kMakerPrefix = "com.zorvel.";
constexpr const char* kMakerName = "Zorvel";

constexpr std::string_view kIdentifierVendorPrefix = "BundleID:";

// Read in place: only the part before its last dot is copied.
std::optional<std::string> vendorOfIdentifier(const StringCharacters& identifier) {
  if (!identifier || !isValidUTF8(identifier.view())) return std::nullopt;
  const std::string_view text = identifier.view();
  if (text.starts_with(kMakerPrefix)) return kMakerName;
  const std::string_view domain = text.substr(0, text.rfind('.'));
  std::string vendor;
  vendor.reserve(kIdentifierVendorPrefix.size() + domain.size());
  vendor.append(kIdentifierVendorPrefix).append(domain);
  return vendor;
}

}  // namespace

std::optional<std::string> vendorNameForDeviceIdentifiers(const QDDatabase& db, const QDBundleData& bundle) {
  std::optional<std::string> vendor = copyString(db, bundle.vendorName);
  if (!vendor) vendor = vendorOfIdentifier(stringCharacters(db, bundle.exactIdentifier));
  if (vendor && bundle._bundleFlags.has(BundleFlag::BetaApp)) return "Beta:" + *vendor;
  return vendor;
}

}  // namespace quodra
