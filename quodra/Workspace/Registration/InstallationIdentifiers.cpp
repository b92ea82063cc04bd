#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Bundles/VendorName.h>
#include <quodra/Database/Strings.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/Registration/InstallationIdentifiers.h>

namespace quodra {
namespace {

void tellService(const Message<OneWay(std::string, std::string)>& message, const QDDatabase& db, BundleUnit unit) {
  const _QDDefaults& defaults = _QDDefaults::sharedInstance();
  if (!defaults.isServer() && !defaults.hasServer()) return;
  if (const std::optional<VendorApplication> application = vendorApplication(db, unit))
    _QDDDeviceIdentifierService.send(message, application->vendorName, application->bundleIdentifier).ignore();
}

}  // namespace

std::optional<VendorApplication> vendorApplication(const QDDatabase& db, BundleUnit unit) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle) return std::nullopt;
  std::optional<std::string> vendorName = vendorNameForDeviceIdentifiers(db, *bundle);
  std::optional<std::string> identifier = copyString(db, bundle->exactIdentifier);
  if (!vendorName || !identifier) return std::nullopt;
  return VendorApplication{std::move(*vendorName), std::move(*identifier)};
}

void generateIdentifiersForInstallation(const QDContext& context, BundleUnit application) {
  tellService(messages::generateIdentifiers, context.db(), application);
}

void clearIdentifiersForUninstallation(const QDContext& context, BundleUnit application) {
  tellService(messages::clearIdentifiersForUninstallation, context.db(), application);
}

}  // namespace quodra
