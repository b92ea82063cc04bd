#include <quodra/Base/Entitlements.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/Messages.h>
#include <quodra/Info/Plugins/ExtensionPoints.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Server/Installation/InstallationService.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Server/Registration/ItemRegistration.h>
#include <quodra/Server/Registration/RecordUpdate.h>
#include <quodra/Server/Seeding/Rebuild.h>
#include <quodra/Server/Seeding/Seeding.h>
#include <quodra/Server/Seeding/Synchronization.h>
#include <quodra/Server/Services/ModifyService.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/URLs/QDCanOpenURLManager.h>

namespace quodra {
namespace {

void postToIOQueue(Block block) {
  _QDServer_GetIOQueue().async([block = std::move(block), transaction = Transaction()] { block(); });
}

// ---- Bundles and their volumes

// The bundle is read on the IO queue, so that readers of the database wait only for the writing.
void registerItemInfo(_QDDClient&, QDRegistrationInfo info, Data alias, const std::optional<Data>& /*diskImageAlias*/,
                      URL bundleURL, std::optional<Dictionary> installation, Reply<messages::RegistrationReply> reply) {
  postToIOQueue([=]() mutable {
    const Dictionary* item = installation ? &*installation : nullptr;
    const std::optional<RegistrationData> data = _QDCreateRegistrationData(nullptr, info, bundleURL, item);
    reply(asDatabaseWriter([&]() -> Result<messages::RegistrationReply> {
      RegisteredItem registered = QD_TRY(_QDServer_RegisterItemInfo(info, alias, data, item));
      if (const std::optional<std::string>& identifier = registered.bundleIdentifier)
        _QDCanOpenURLManager::sharedManager().resetSchemeQueryLimitForApplicationWithIdentifier(*identifier);
      _QDArmSaveTimer(kSaveAfterRegistration);
      RegistrationOutcome& outcome = registered.outcome;
      return std::tuple(outcome.unit, std::move(outcome.nestedApplications), outcome.childItemsTrusted);
    }));
  });
}

Result<> unregisterBundleUnit(_QDDClient&, UnitID unit, RegistrationOptions options) {
  if (!unit) return fail(Status::BadParameter);
  return asDatabaseWriter([&]() -> Result<> {
    const DirtySentinel sentinel = QD_TRY(DirtySentinel::make());
    return _QDUnregisterBundle(nullptr, unit, options);
  });
}

void notifyObserversOfUpdate(ObserverNotification notification, const std::string& identifier) {
  auto application = QDApplicationProxy::applicationProxyForIdentifier(identifier, true);
  if (!application->appState().isValid()) application = QDApplicationProxy::applicationProxyForIdentifier(identifier);
  postToIOQueue([notification, application] {
    _QDInstallProgressService::sharedInstance().sendNotificationForAppProxies(notification, {application}, false);
  });
}

// Metadata for which the caller lacks the installer's right is dropped.
Result<> updateRecordForApp(_QDDClient& client, const std::string& identifier, std::optional<Dictionary> storeMetadata,
                            std::optional<Dictionary> placeholderMetadata, ObserverNotification notification) {
  if (!_QDCheckSWAllowedSPIForParlonConnection(client.peer(), installerRights::kUpdateStoreMetadata))
    storeMetadata.reset();
  if (!_QDCheckSWAllowedSPIForParlonConnection(client.peer(), installerRights::kUpdatePlaceholderMetadata))
    placeholderMetadata.reset();
  if (!storeMetadata && !placeholderMetadata) return fail(Status::NotPermitted);

  return asDatabaseWriter([&]() -> Result<> {
    QD_TRY(_QDServer_UpdateDatabaseWithInfo(identifier, storeMetadata, placeholderMetadata));
    _QDArmSaveTimer(kSaveAfterRegistration);
    if (notification != ObserverNotification::None) notifyObserversOfUpdate(notification, identifier);
    return {};
  });
}

void registerContainerURL(_QDDClient&, const URL& url, Reply<ContainerUnit> reply) {
  if (!url.isFileURL()) return reply(fail(Status::BadParameter));
  postToIOQueue([=] {
    const Result<FSNode> node = FSNodeCreateWithURL(url, FSNodeFlag::MustExist);
    if (!node) return reply(fail(node.error()));
    _QDContainerAddWithNode(*node, reply);
  });
}

Result<Data> updateContainerUnit(_QDDClient&, ContainerUnit unit) {
  if (!unit) return fail(Status::BadParameter);
  return asDatabaseReader([&]() -> Result<Data> {
    const QDContext context = QD_TRY(_QDContextInit());
    const QDContainerData record = QD_TRY(_QDUpdateContainerState(context.db(), unit));
    return Data(copyBytes({reinterpret_cast<const uint8_t*>(&record), sizeof record}));
  });
}

// ---- Extension points

// Runs a change that commits itself, and has it saved.
Result<> changeAndSave(FunctionRef<Result<>()> change) {
  QD_TRY(asDatabaseWriter(change));
  _QDArmSaveTimer(SaveRequest::Database);
  return {};
}

Result<> registerExtensionPoint(_QDDClient&, const std::string& identifier, const Dictionary& info) {
  return changeAndSave([&] { return _QDRegisterExtensionPoint(nullptr, {}, identifier, info); });
}

Result<> unregisterExtensionPoint(_QDDClient&, const std::string& identifier,
                                  const std::optional<std::string>& version) {
  return changeAndSave([&] { return _QDUnregisterExtensionPoint(nullptr, identifier, version); });
}

// ---- The whole database

void setDatabaseIsSeeded(_QDDClient&, bool seeded) {
  asDatabaseWriter([&] { _QDServer_SetDatabaseIsSeeded(seeded); });
}

Result<> resetServerStore(_QDDClient& client) {
  if (!client.isEntitled(kQDCanResetServerStoreEntitlement)) return fail(Status::NotPermitted);
  // By way of the IO queue, so that it cannot fall into the middle of a rebuild or a synchronisation.
  return _QDServer_GetIOQueue().sync([] { return asDatabaseWriter(_QDResetServer); });
}

Result<> rebuildApplicationDatabases(_QDDClient& client, bool /*system*/, bool /*internal*/, bool /*user*/) {
  if (!client.isEntitled(kQDUpdateDatabasesEntitlement)) {
    QD_LOG_ERROR(kDefaultLog, "Unentitled request to RebuildApplicationDatabases by pid %d", client.processID());
    return fail(Status::NotPermitted);
  }
  if (!_QDServer_RebuildApplicationDatabases(RebuildCondition::Always)) return fail(Status::GenericFailure);
  return {};
}

void synchronizeWithStowline(_QDDClient& client) {
  postToIOQueue([processID = client.processID()] {
    QD_LOG_ERROR(kDefaultLog, "Request to synchronize with Stowline made by pid %d", processID);
    _QDServer_SyncWithStowline();
  });
}

// ---- Default handlers. On this system nobody may change one.

template <class... Arguments>
void refuse(ClientInterface& interface, const Message<void(Arguments...)>& message) {
  interface.on(message, [](_QDDClient&, const Arguments&...) -> Result<> { return fail(Status::NotPermitted); });
}

ClientInterface makeInterface() {
  ClientInterface interface;
  interface.on(messages::registerItemInfo, registerItemInfo);
  interface.on(messages::unregisterBundleUnit, unregisterBundleUnit);
  interface.on(messages::updateRecordForApp, updateRecordForApp);
  interface.on(messages::registerContainerURL, registerContainerURL);
  interface.on(messages::updateContainerUnit, updateContainerUnit);
  interface.on(messages::registerExtensionPoint, registerExtensionPoint);
  interface.on(messages::unregisterExtensionPoint, unregisterExtensionPoint);
  interface.on(messages::setDatabaseIsSeeded, setDatabaseIsSeeded);
  interface.on(messages::resetServerStore, resetServerStore);
  interface.on(messages::rebuildApplicationDatabases, rebuildApplicationDatabases);
  interface.on(messages::synchronizeWithStowline, synchronizeWithStowline);
  addInstallationMessages(interface);
  refuse(interface, messages::setHandlerForContentType);
  refuse(interface, messages::setHandlerOptionsForContentType);
  refuse(interface, messages::removeHandlerForContentType);
  refuse(interface, messages::setHandlerForURLScheme);
  refuse(interface, messages::removeHandlerForURLScheme);
  return interface;
}

}  // namespace

void acceptModifyClient(const std::shared_ptr<Connection>& connection) {
  static const auto& interface = *new ClientInterface(makeInterface());
  static const auto& queue = *new Queue(Queue::concurrent("com.zorvel.quodra.modify-service-queue"));
  serveClient(connection, interface, queue);
}

}  // namespace quodra
