// The workspace's questions about what is installed.

#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Base/Status.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>

namespace quodra {
namespace {

// Hands the visitor those results that really are of the Proxy type and passes over the others.
// The visitor has no way to end the walk, because the callback answers true whatever happens;
// applicationsForUserActivityType needs an early end and so calls the query context itself.
template <class Proxy>
Result<> forEachResult(const SharedQuery& query, ProxyVisitor<Proxy> visit) {
  return _QDQueryContext::defaultContext().enumerateResolvedResultsOfQuery(query, [&](SharedQueryResult result) {
    if (const auto proxy = std::dynamic_pointer_cast<Proxy>(std::move(result))) visit(proxy);
    return true;
  });
}

// The mark is set on the query object that the pointer shares, not on a copy, so whoever else
// holds that query sees it too. LegacySPI::No clears the mark rather than leaving it as it was.
SharedQuery marked(SharedQuery query, LegacySPI legacy) {
  query->setLegacy(legacy == LegacySPI::Yes);
  return query;
}

// A failed query gives an empty list, which callers cannot tell from a query without matches.
ApplicationProxies applicationsFrom(const SharedQuery& query) {
  return resultsOfQuery<QDApplicationProxy>(query).value_or(ApplicationProxies());
}

ApplicationProxies legacyApplications(QDBundleType type) {
  return applicationsFrom(marked(_QDBundleProxiesOfTypeQuery::queryWithType(type), LegacySPI::Yes));
}

KavletProxies pluginsMatching(const Dictionary& query, QDPlugInQuery::Filter filter) {
  Result<KavletProxies> plugins =
      resultsOfQuery<QDKavletProxy>(QDPlugInQuery::pluginQueryWithQueryDictionary(query, std::move(filter)));
  // The error is logged here because the next line turns it into an empty list and so loses it.
  if (!plugins) QD_LOG_NOTICE(kDefaultLog, "Failed to get plugins matching query %@: <%@>", query, plugins.error());
  return std::move(plugins).value_or(KavletProxies());
}

// Each key with the values that stand at its positions.
template <class Key, class Item>
std::map<Key, std::set<Item>> groupByPosition(const std::vector<Key>& keys, const std::vector<Item>& items) {
  std::map<Key, std::set<Item>> groups;
  // Stops at the shorter list, so a key without a partner gets no entry. Keys a, b, a with items
  // 1, 2, 3 give a: {1, 3} and b: {2}; a pair that occurs twice is kept once, since the values
  // form a set.
  for (size_t i = 0; i < std::min(keys.size(), items.size()); ++i) groups[keys[i]].insert(items[i]);
  return groups;
}

}  // namespace

// ---- Applications

bool QDApplicationWorkspace::applicationIsInstalled(std::string_view identifier) const {
  const auto answer = firstResultOfQuery<_QDQueryResultWithPropertyList>(
      _QDApplicationIsInstalledQuery::queryWithBundleIdentifier(identifier));
  // Three things must hold in this order: the query succeeded, it gave a result that is not null,
  // and the property list in it is true. A failed query therefore reads as not installed.
  return answer && *answer && (*answer)->propertyList().isTrue();
}

// Plug-ins are found by a query of their own, to which the legacy mark is not applied; for the
// other types the mark follows the caller's choice.
void QDApplicationWorkspace::enumerateBundlesOfType(QDBundleType type, ProxyVisitor<QDBundleProxy> visit,
                                                    LegacySPI legacy) const {
  const SharedQuery query = type == QDBundleType::KavletPlugin
                                ? QDPlugInQuery::pluginQuery()
                                : marked(_QDBundleProxiesOfTypeQuery::queryWithType(type), legacy);
  // The error is dropped, so after a failure the visitor has simply seen fewer bundles, or none.
  forEachResult(query, visit).ignore();
}

void QDApplicationWorkspace::enumerateApplicationsOfType(QDApplicationType type, ProxyVisitor<QDApplicationProxy> visit,
                                                         LegacySPI legacy) const {
  forEachResult(marked(_QDApplicationProxiesOfTypeQuery::queryWithType(type), legacy), visit).ignore();
}

void QDApplicationWorkspace::enumerateApplicationsForVocali(ProxyVisitor<QDApplicationProxy> visit) const {
  forEachResult(_QDApplicationsForVocaliQuery::query(), visit).ignore();
}

// The more specific questions below go through here with a single property list flag and leave the
// bundle flags at their default.
ApplicationProxies QDApplicationWorkspace::applicationProxiesWithPlistFlags(PlistContentFlags plistFlags,
                                                                            BundleFlags bundleFlags) const {
  return applicationsFrom(_QDApplicationProxiesWithFlagsQuery::queryWithPlistFlags(plistFlags, bundleFlags));
}

ApplicationProxies QDApplicationWorkspace::directionsApplications() const {
  return applicationProxiesWithPlistFlags(PlistContentFlag::DirectionsModes);
}

ApplicationProxies QDApplicationWorkspace::applicationsWithPVBackgroundModes() const {
  return applicationProxiesWithPlistFlags(PlistContentFlag::BackgroundModes);
}

ApplicationProxies QDApplicationWorkspace::applicationsWithAudioComponents() const {
  return applicationProxiesWithPlistFlags(PlistContentFlag::AudioComponents);
}

ApplicationProxies QDApplicationWorkspace::applicationsWithVPNPlugins() const {
  return applicationProxiesWithPlistFlags(PlistContentFlag::VPNPlugins);
}

// ---- User activities

ApplicationProxies QDApplicationWorkspace::applicationsForUserActivityType(std::string_view type, size_t limit) const {
  ApplicationProxies applications;
  // Collects applications until the limit is reached. The size is compared after the addition, so
  // with a limit of 2 the first application gives 1 < 2 and the walk goes on, and the second gives
  // 2 < 2 and ends it. Results of another type are skipped and do not count.
  const auto collect = [&](SharedQueryResult result) {
    if (auto application = std::dynamic_pointer_cast<QDApplicationProxy>(std::move(result)))
      applications.push_back(std::move(application));
    return applications.size() < limit;
  };
  const SharedQuery query = _QDApplicationProxyForUserActivityQuery::queryWithActivityType(type);
  // The error is dropped, but applications collected before it are still returned.
  _QDQueryContext::defaultContext().enumerateResolvedResultsOfQuery(query, collect).ignore();
  return applications;
}

std::shared_ptr<QDApplicationProxy> QDApplicationWorkspace::applicationForUserActivityType(
    std::string_view type) const {
  const SharedQuery query = _QDApplicationProxyForUserActivityQuery::queryWithActivityType(type);
  // A failed query gives a null pointer, so callers have to test the answer before they use it.
  return firstResultOfQuery<QDApplicationProxy>(query).value_or(nullptr);
}

// Asks the same kind of query as applicationForUserActivityType, but by domain name instead of
// activity type; null again covers a failure.
std::shared_ptr<QDApplicationProxy> QDApplicationWorkspace::applicationForUserActivityDomainName(
    std::string_view domain) const {
  const SharedQuery query = _QDApplicationProxyForUserActivityQuery::queryWithDomainName(domain);
  return firstResultOfQuery<QDApplicationProxy>(query).value_or(nullptr);
}

Result<ClaimedActivities> QDApplicationWorkspace::getClaimedActivityTypes() const {
  return _QDCopyClaimedActivityIdentifiersAndDomains();
}

// ---- Plug-ins

KavletProxies QDApplicationWorkspace::installedPlugins() const {
  Result<KavletProxies> plugins = resultsOfQuery<QDKavletProxy>(QDPlugInQuery::pluginQuery());
  if (!plugins) QD_LOG_NOTICE(kDefaultLog, "Failed to get all plugins: <%@>", plugins.error());
  return std::move(plugins).value_or(KavletProxies());
}

// Turns the two optional lists into a query dictionary. A list that is absent adds no key, while
// one that is present but empty still adds its key with an empty array, so the two are different
// queries.
KavletProxies QDApplicationWorkspace::pluginsWithIdentifiers(const std::optional<std::vector<std::string>>& identifiers,
                                                             const std::optional<std::vector<std::string>>& protocols,
                                                             QDPlugInQuery::Filter filter) const {
  Dictionary query;
  if (identifiers) query.set(plugInQueryKeys::kIdentifier, Value::arrayOf(*identifiers));
  if (protocols) query.set(plugInQueryKeys::kExtensionPointName, Value::arrayOf(*protocols));
  // The flag says how the two conditions combine, so it is set only when both are there.
  if (identifiers && protocols) query.set(plugInQueryKeys::kShouldORIdentifiers, true);
  return pluginsMatching(query, std::move(filter));
}

// pluginsMatching has already turned a failure into an empty list, so a failed query leaves two
// log lines: the error from there and this one about finding nothing.
KavletProxies QDApplicationWorkspace::pluginsMatchingQuery(const Dictionary& query,
                                                           QDPlugInQuery::Filter filter) const {
  KavletProxies plugins = pluginsMatching(query, std::move(filter));
  if (plugins.empty()) QD_LOG_NOTICE(kDefaultLog, "No plugins found to match query %@", query);
  return plugins;
}

// Passes the query's error on to the caller, where the methods that return a list log it and
// answer with an empty one.
Result<> QDApplicationWorkspace::enumeratePluginsMatchingQuery(const Dictionary& query,
                                                               ProxyVisitor<QDKavletProxy> visit) const {
  return forEachResult(QDPlugInQuery::pluginQueryWithQueryDictionary(query), visit);
}

// ---- Executables

Result<std::map<UUID, std::set<std::string>>> QDApplicationWorkspace::bundleIdentifiersForMachOUUIDs(
    const std::set<UUID>& uuids) const {
  // One message serves both directions: the side that is known is sent and the other is left as
  // nullopt. The answer is two parallel lists, UUIDs first and bundle identifiers second, in which
  // equal positions belong together.
  const auto pairs = QD_TRY(_QDDReadService.call(messages::mapBundleIdentifiers, std::nullopt, uuids));
  return groupByPosition(pairs.first, pairs.second);
}

Result<std::map<std::string, std::set<UUID>>> QDApplicationWorkspace::machOUUIDsForBundleIdentifiers(
    const std::set<std::string>& identifiers) const {
  const auto pairs = QD_TRY(_QDDReadService.call(messages::mapBundleIdentifiers, identifiers, std::nullopt));
  // The lists are swapped compared with bundleIdentifiersForMachOUUIDs, because here the
  // identifiers in the second list are the keys.
  return groupByPosition(pairs.second, pairs.first);
}

// ---- The older forms

ApplicationProxies QDApplicationWorkspace::allApplications() const { return legacyApplications(QDBundleType::Any); }

ApplicationProxies QDApplicationWorkspace::allInstalledApplications() const {
  return legacyApplications(QDBundleType::Application);
}

ApplicationProxies QDApplicationWorkspace::placeholderApplications() const {
  return legacyApplications(QDBundleType::Placeholder);
}

ApplicationProxies QDApplicationWorkspace::unrestrictedApplications() const {
  return legacyApplications(QDBundleType::UnrestrictedApplication);
}

// Sets the legacy mark itself, whereas enumerateApplicationsOfType leaves that choice to its
// caller.
ApplicationProxies QDApplicationWorkspace::applicationsOfType(QDApplicationType type) const {
  return applicationsFrom(marked(_QDApplicationProxiesOfTypeQuery::queryWithType(type), LegacySPI::Yes));
}

// Goes through enumerateBundlesOfType, and so shares its special case for plug-ins and its silence
// about errors: after a failure the list holds what was visited until then.
std::vector<std::shared_ptr<QDBundleProxy>> QDApplicationWorkspace::legacyApplicationProxiesListWithType(
    QDBundleType type) const {
  std::vector<std::shared_ptr<QDBundleProxy>> bundles;
  // Captures the local list by reference, which relies on the enumeration having ended when the
  // call below returns.
  const auto collect = [&](const std::shared_ptr<QDBundleProxy>& bundle) { bundles.push_back(bundle); };
  enumerateBundlesOfType(type, collect, LegacySPI::Yes);
  return bundles;
}

ApplicationProxies QDApplicationWorkspace::applicationsAvailableForOpeningDocument(
    const QDDocumentProxy& document) const {
  // A failure to find applications for the document is answered with an empty list.
  return document.applicationsAvailableForOpeningWithTypeDeclarer(false, DocumentOpeningStyle::Ordinary)
      .value_or(ApplicationProxies());
}

}  // namespace quodra
