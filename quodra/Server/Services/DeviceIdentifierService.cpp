#include <unistd.h>

#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Server/Identifiers/DeviceIdentifierCache.h>
#include <quodra/Server/Services/DeviceIdentifierService.h>

namespace quodra {
namespace {

using IdentifierReply = Reply<std::optional<UUID>>;

_QDDeviceIdentifierCache& cache() { return _QDDeviceIdentifierCache::sharedCache(); }

// ---- Who is asking

// The bundle at that place, or the one that contains the plug-in there; else none.
BundleUnit bundleRunningFrom(const QDContext& context, const URL& location) {
  if (const Result<FSNode> node = FSNode::createWithURL(location)) {
    if (const Result<BundleUnit> bundle = _QDBundleFindWithNode(context, *node)) return *bundle;
  }
  const Result<PluginUnit> unit = _QDPluginFindWithInfo(context.db(), {.url = &location});
  const QDPluginData* plugin = unit ? _QDGetPlugin(context.db(), *unit) : nullptr;
  return plugin ? plugin->containingBundle : BundleUnit();
}

std::optional<VendorApplication> registeredCaller(const _QDDClient& client) {
  const std::optional<URL> location = _QDCopyBundleURLForParlonConnection(client.peer());
  if (!location) return std::nullopt;
  const Result<QDContext> context = _QDContextInit();
  if (context) return vendorApplication(context->db(), bundleRunningFrom(*context, *location));
  QD_LOG_NOTICE(kDefaultLog, "Failed to reach database with error %i", statusOf(context));
  return std::nullopt;
}

// A program that belongs to no application is a vendor of its own.
std::optional<VendorApplication> getClientProcessVendorNameAndBundleIdentifier(const _QDDClient& client) {
  if (auto application = asDatabaseReader([&] { return registeredCaller(client); })) return application;
  if (const std::optional<URL> program = _QDCopyExecutableURLForParlonConnection(client.peer()))
    return VendorApplication{format("Path:%@", program->lastPathComponent()), program->path()};
  QD_LOG_NOTICE(kDefaultLog, "Not enough info to create vendorName and bundleIdentifier");
  return std::nullopt;
}

uid_t userOf(const _QDDClient& client) { return client.peer()->peer().credentials().user; }

// Identifiers are made for an application as it is installed, and the table is seen by all users. So only the daemon,
// or another process of its user, may name the application.
bool isDaemonUser(const _QDDClient& client) { return userOf(client) == ::geteuid(); }

bool hasUninstallEntitlement(const _QDDClient& client) {
  return _QDCheckSWAllowedSPIForParlonConnection(client.peer(), installerRights::kUninstall);
}

bool hasEntitlementToClearAllIdentifiersOfType(const _QDDClient& client, DeviceIdentifierType type) {
  if (type == DeviceIdentifierType::Vendor) return hasUninstallEntitlement(client);
  return type == DeviceIdentifierType::Advertising && client.isEntitled(kQDClearAdvertisingIdentifierEntitlement);
}

// ---- Handlers

void getOwnIdentifier(_QDDClient& client, DeviceIdentifierType type, IdentifierReply reply) {
  std::optional<VendorApplication> caller = getClientProcessVendorNameAndBundleIdentifier(client);
  if (!caller) return reply(std::optional<UUID>());
  cache().getIdentifierOfType(type, std::move(*caller), userOf(client), std::move(reply));
}

void getIdentifierForVendor(_QDDClient& client, DeviceIdentifierType type, std::string vendorName,
                            std::string bundleIdentifier, IdentifierReply reply) {
  if (client.isEntitled(kQDDeviceIDForVendorEntitlement))
    return cache().getIdentifierOfType(type, {std::move(vendorName), std::move(bundleIdentifier)}, userOf(client),
                                       std::move(reply));
  QD_LOG_NOTICE(kDefaultLog, "Unentitled request from Parlon connection %@ for identifier %i of vendor %@",
                client.processID(), type, vendorName);
  reply(std::optional<UUID>());
}

void generateIdentifiers(_QDDClient& client, const std::string& vendorName, const std::string& bundleIdentifier) {
  if (!isDaemonUser(client)) {
    return QD_LOG_NOTICE(kDefaultLog,
                         "Request from Parlon connection %@ of another user to generate identifiers for vendor %@",
                         client.processID(), vendorName);
  }
  QD_LOG_NOTICE(kDefaultLog, "Generating identifiers for vendor %@", vendorName);
  cache().getIdentifierOfType(DeviceIdentifierType::Vendor, {vendorName, bundleIdentifier}, userOf(client));
  cache().getIdentifierOfType(DeviceIdentifierType::Advertising, {vendorName, bundleIdentifier}, userOf(client));
}

void clearIdentifiersForVendor(_QDDClient& client, const std::string& vendorName, const std::string& bundleIdentifier) {
  if (!hasUninstallEntitlement(client)) {
    return QD_LOG_NOTICE(kDefaultLog,
                         "Unentitled request from Parlon connection %@ to clear identifiers for vendor %@/bundle %@",
                         client.processID(), vendorName, bundleIdentifier);
  }
  QD_LOG_NOTICE(kDefaultLog, "Asking to clear identifiers for vendor %@/bundle %@", vendorName, bundleIdentifier);
  cache().clearIdentifiersForUninstallation({vendorName, bundleIdentifier});
}

void clearAllIdentifiers(_QDDClient& client, DeviceIdentifierType type) {
  if (!hasEntitlementToClearAllIdentifiersOfType(client, type)) {
    return QD_LOG_NOTICE(kDefaultLog,
                         "Unentitled request from Parlon connection %@ to clear all identifiers of type %i",
                         client.processID(), type);
  }
  QD_LOG_NOTICE(kDefaultLog, "Asking to clear all identifiers of type %i", type);
  cache().clearAllIdentifiersOfType(type);
}

}  // namespace

void acceptDeviceIdentifierClient(const std::shared_ptr<Connection>& connection) {
  static const auto& interface =
      *new ClientInterface(ClientInterface()
                               .on(messages::getIdentifierOfType, getOwnIdentifier)
                               .on(messages::getIdentifierOfTypeForVendor, getIdentifierForVendor)
                               .on(messages::generateIdentifiers, generateIdentifiers)
                               .on(messages::clearIdentifiersForUninstallation, clearIdentifiersForVendor)
                               .on(messages::clearAllIdentifiersOfType, clearAllIdentifiers));
  serveClient(connection, interface);
}

}  // namespace quodra
