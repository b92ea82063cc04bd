#include <quodra/Base/Entitlements.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Bindings/ClaimedActivities.h>
#include <quodra/Database/Bundles/ContainerMap.h>
#include <quodra/Database/Bundles/LocalizedNameLookup.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Items/PackageExtensions.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Database/Types/TypeDescription.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Query/Messages.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Server/Seeding/FirstBoot.h>
#include <quodra/Server/Seeding/Rebuild.h>
#include <quodra/Server/Services/IdentifierMapping.h>
#include <quodra/Server/Services/ReadService.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/DatabaseKnowledge.h>
#include <quodra/Workspace/Documents/Messages.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/URLs/Messages.h>
#include <quodra/Workspace/URLs/URLOverrides.h>

namespace quodra {
namespace {

using OptionalString = std::optional<std::string>;
using StringSet = std::set<std::string>;

// ---- The store

Flags<SessionStatus> getServerStatus(_QDDClient&) { return _QDGetSessionStatus(); }

void rebuildInvalidDatabaseLater() {
  _QDServer_GetIOQueue().async([transaction = Transaction()] {
    QD_LOG_NOTICE(kDefaultLog, "Local database is invalid, rebuilding.");
    _QDServer_RebuildApplicationDatabases(RebuildCondition::OnlyIfInvalid);
    _QDArmSaveTimer(kSaveAfterRegistration);
  });
}

// The reply is encoded before the handler leaves the access queue. A store that is not seeded is handed out too: the
// client hears of the rebuilt one as of any change.
Result<std::tuple<std::shared_ptr<_TWStore>, FSNode>> getServerStore(_QDDClient& client) {
  if (!_QDParlonConnectionMayMapDatabase(client.peer())) return fail(Status::NotPermitted);

  const Result<std::shared_ptr<QDDatabase>> current = _QDCopyLocalDatabase(effectiveUserID());
  if (!current || !_QDDatabaseGetIsSeeded(**current)) {
    QD_LOG_NOTICE(kDefaultLog, "_QDCopyLocalDatabase returned status %d, setting isSeeded to NO", statusOf(current));
    rebuildInvalidDatabaseLater();
  }
  const std::shared_ptr<QDDatabase> db = QD_TRY(current);
  if (_QDShouldPopulateSandboxContainerMap()) {
    _QDPopulateSandBoxContainerMap(*db);
    _QDSetSandboxContainerMapComplete();
  }
  const std::optional<FSNode>& node = _QDDatabaseGetNode(*db);
  if (!node) return fail(Status::NoValue);
  return std::tuple(std::shared_ptr<_TWStore>(db, &db->store()), *node);
}

// The identity of the database would let sandboxed applications recognise the device.
std::tuple<std::optional<UUID>, std::optional<uint64_t>> getKnowledgeUUIDAndSequenceNumber(_QDDClient& client) {
  const DatabaseKnowledge knowledge = currentDatabaseKnowledge();
  return {_QDParlonConnectionMayMapDatabase(client.peer()) ? knowledge.cacheGUID : UUID(), knowledge.sequenceNumber};
}

// ---- Queries

Result<std::vector<QueryResults>> resolveQueries(_QDDClient& client, const std::vector<SharedQuery>& queries,
                                                 bool isLegacy) {
  if (isLegacy) {
    if (!_QDIsParlonConnectionPlatformBinary(client.peer())) return fail(Status::NotPermitted);
    for (const SharedQuery& query : queries) query->setLegacy(true);
  }
  return messages::resolveQueriesReply(
      _QDQueryContext::defaultContext().resolveQueries(queries, QueryCachingStrategy::Default, client.peer()));
}

Result<std::pair<StringSet, StringSet>> getAllUserActivityTypesAndDomainNames(_QDDClient& client) {
  if (!_QDParlonConnectionMayMapDatabase(client.peer())) return fail(Status::NotPermitted);
  ClaimedActivities claimed = QD_TRY(_QDCopyClaimedActivityIdentifiersAndDomains());
  return std::pair(std::move(claimed.activityTypes), std::move(claimed.domainNames));
}

std::optional<Dictionary> getLocalizationDictionaryForType(_QDDClient&, const std::string& identifier, TypeUnit unit,
                                                           const std::optional<Localizations>& localizations) {
  return unit ? localizationDictionaryForType(identifier, unit, localizations) : std::nullopt;
}

Result<messages::ExecutableUUIDs> mapBundleIdentifiers(_QDDClient& client, const std::optional<StringSet>& identifiers,
                                                       const std::optional<std::set<UUID>>& uuids) {
  if (!client.isEntitled(kQDCanMapBundleIDsAndUUIDsEntitlement)) return fail(Status::NotPermitted);
  const QDContext context = QD_TRY(_QDContextInit());
  return findExecutableUUIDs(context.db(), identifiers, uuids);
}

Result<std::map<std::string, std::string>> mapPlugInIdentifiers(_QDDClient& client, const StringSet& identifiers) {
  if (!client.isEntitled(kQDCanMapBundleIDsAndUUIDsEntitlement)) return fail(Status::NotPermitted);
  const QDContext context = QD_TRY(_QDContextInit());
  return findContainingBundleIdentifiers(context.db(), identifiers);
}

std::optional<URL> getURLOverrideForURL(_QDDClient&, const URL& url) { return _QDServer_GetURLOverrideForURL(url); }

// ---- Files

Result<std::string> getLocalizedName(_QDDClient& client, OptionalString bundleType, OptionalString identifier,
                                     OptionalString pluginUUID, OptionalString context, bool shortNameOnly,
                                     std::optional<Localizations> localizations,
                                     const std::optional<_QDBundleIDValidationToken>& token) {
  if (!bundleType || !identifier) return fail(Status::BadParameter);
  if (!_QDBundleIDValidationToken::isToken(token, identifier, client.peer())) return fail(Status::NotPermitted);
  OptionalString name = _QDServer_GetLocalizedName({std::move(bundleType), std::move(identifier), std::move(pluginUUID),
                                                    std::move(context), shortNameOnly, std::move(localizations)});
  if (!name) return fail(Status::NoValue);
  return std::move(*name);
}

void getDiskUsage(_QDDClient& client, const _QDDiskUsage& usage, Reply<_QDDiskUsage> reply) {
  _QDDiskUsage::_serverQueue().async([=, transaction = Transaction()] {
    const Result<> fetched = usage._fetchWithParlonConnection(client.peer());
    fetched ? reply(usage) : reply(fail(fetched.error()));
  });
}

Result<std::shared_ptr<QDDocumentProxy>> bindDocumentProxy(_QDDClient& client,
                                                           const std::shared_ptr<QDDocumentProxy>& document) {
  if (!document) return fail(Status::BadParameter);
  if (document->url() && !_FSCanReadURLFromSandbox(*document->url(), client.auditToken())) {
    return fail(Status::NotPermitted);
  }
  std::shared_ptr<QDDocumentProxy> bound = document->_boundDocumentProxy();
  if (!bound) return fail(Status::NoRecord);
  return bound;
}

Result<std::vector<std::string>> getKernelPackageExtensions(_QDDClient&) {
  std::vector<std::string> extensions = _QDCopyKernelPackageExtensionsAsQDD();
  if (extensions.empty()) return fail(Status::BadRecord);
  return extensions;
}

Result<std::pair<Dictionary, StringSet>> getResourceValuesForKeys(_QDDClient& client, StringSet keys, const URL& url,
                                                                  const std::optional<Localizations>& localizations) {
  if (!url.isFileURL()) return fail(Status::BadParameter);
  if (!_FSCanReadURLMetadataFromSandbox(url, client.auditToken())) return fail(Status::NotPermitted);

  qd_setPreferredLocalizations(url, localizations);
  Dictionary values = QD_TRY(resourceValues(url, std::vector(keys.begin(), keys.end())));
  std::erase_if(keys, [&](const std::string& key) { return values.contains(key); });
  return std::pair(std::move(values), std::move(keys));
}

ClientInterface makeInterface() {
  ClientInterface interface;
  interface.on(messages::getServerStatus, getServerStatus);
  interface.on(messages::getServerStore, getServerStore);
  interface.on(messages::getKnowledgeUUIDAndSequenceNumber, getKnowledgeUUIDAndSequenceNumber);
  interface.on(messages::resolveQueries, resolveQueries);
  interface.on(messages::getAllUserActivityTypesAndDomainNames, getAllUserActivityTypesAndDomainNames);
  interface.on(messages::getLocalizationDictionaryForType, getLocalizationDictionaryForType);
  interface.on(messages::mapBundleIdentifiers, mapBundleIdentifiers);
  interface.on(messages::mapPlugInBundleIdentifiersToContainingBundleIdentifiers, mapPlugInIdentifiers);
  interface.on(messages::getLocalizedName, getLocalizedName);
  interface.on(messages::getDiskUsage, getDiskUsage);
  interface.on(messages::bindDocumentProxy, bindDocumentProxy);
  interface.on(messages::getURLOverrideForURL, getURLOverrideForURL);
  interface.on(messages::getKernelPackageExtensions, getKernelPackageExtensions);
  interface.on(messages::getResourceValuesForKeys, getResourceValuesForKeys);
  return interface;
}

}  // namespace

void acceptReadClient(const std::shared_ptr<Connection>& connection) {
  static const auto& interface = *new ClientInterface(makeInterface());
  serveClient(connection, interface, *_QDDatabaseGetAccessQueue());
}

}  // namespace quodra
