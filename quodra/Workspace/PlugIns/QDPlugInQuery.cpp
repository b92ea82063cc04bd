#include <algorithm>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Core/Hash.h>
#include <quodra/Workspace/PlugIns/PlugInMatching.h>
#include <quodra/Workspace/PlugIns/PlugInPropertyList.h>
#include <quodra/Workspace/PlugIns/QDExtensionPoint.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>

namespace quodra {
namespace {

// Units rather than records, because finding out whether a volume is mounted may write, and so move the image.
using PluginUnits = std::vector<PluginUnit>;

PluginUnits allPlugins(const QDDatabase& db) {
  PluginUnits units;
  enumeratePlugins(db, [&](PluginUnit unit, const QDPluginData&) { units.push_back(unit); });
  return units;
}

void addBoundPlugins(PluginUnits& units, const QDDatabase& db, QDBindingMapID map, std::string_view string) {
  const std::span<const PluginUnit> bound = boundValues<PluginUnit>(db, map, string);
  units.insert(units.end(), bound.begin(), bound.end());
}

// Yields each that `admits` once, in ascending order.
Result<> yieldPlugins(PluginUnits units, const QDContext& context, QueryYield yield,
                      FunctionRef<bool(const QDPluginData&)> admits) {
  std::sort(units.begin(), units.end(), [](PluginUnit a, PluginUnit b) { return a.value < b.value; });
  units.erase(std::unique(units.begin(), units.end()), units.end());

  for (const PluginUnit unit : units) {
    const std::optional<QDPluginData> record = copyPlugin(context.db(), unit);
    if (record && !admits(*record)) continue;
    if (auto proxy = QDKavletProxy::kavletProxyForPlugin(unit, context)) {
      if (!yield(std::move(proxy))) break;
    } else {
      QD_LOG_ERROR(kDefaultLog, "Failed to create QDKavletProxy object (after sorting) for %@ (%llu)",
                   record ? copyString(context.db(), record->identifier) : "<unknown>", unit.value);
    }
  }
  return {};
}

class QDPlugInQueryWithQueryDictionary final : public QDPlugInQuery {
 public:
  QD_CODABLE;
  QDPlugInQueryWithQueryDictionary(Value query, Filter filter)
      : _queryDict(std::move(query)), _filterBlock(std::move(filter)) {}
  explicit QDPlugInQueryWithQueryDictionary(Decoder& decoder) : _queryDict(decoder.decodePropertyList("query")) {
    if (_queryDict.exists() && !_queryDict.dictionary()) decoder.failCorrupt("The query is no dictionary.");
  }
  void encodeWithCoder(Encoder& encoder) const override { encoder.encode("query", _queryDict); }

  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override {
    if (peer) {
      QD_LOG_ERROR(kDefaultLog, "QDPlugInQuery for plugin search called from a processs that cannot map the database");
    }
    const QDContext context = QD_TRY(_QDContextInit());
    return yieldPlugins(candidates(context.db()), context, yield,
                        [&](const QDPluginData& record) { return matchesPlugin(record, context.db()); });
  }

  bool admitsRemoteResult(const _QDQueryResult& result) const override {
    const auto* plugIn = dynamic_cast<const QDKavletProxy*>(&result);
    if (!_filterBlock || !plugIn) return true;
    return _filterBlock(plugIn->pluginIdentifier().value_or(""), plugIn->entitlements().value_or(Dictionary()));
  }

  void adoptUncodedState(const _QDQuery& original) override {
    _filterBlock = static_cast<const QDPlugInQueryWithQueryDictionary&>(original)._filterBlock;
  }

 private:
  bool listsAreAlternatives() const { return _queryDict[plugInQueryKeys::kShouldORIdentifiers].exists(); }

  // Exact identifiers and extension points spare the walk over the whole table.
  PluginUnits candidates(const QDDatabase& db) const {
    const auto identifiers = exactStringsIn(_queryDict[plugInQueryKeys::kIdentifier]);
    const auto extensionPoints = exactStringsIn(_queryDict[plugInQueryKeys::kExtensionPointName]);
    if (identifiers.empty() && extensionPoints.empty() && !listsAreAlternatives()) return allPlugins(db);

    PluginUnits units;
    for (const std::string& each : identifiers) addBoundPlugins(units, db, QDBindingMapID::PluginBundleID, each);
    for (const std::string& each : extensionPoints) addBoundPlugins(units, db, QDBindingMapID::PluginProtocol, each);
    return units;
  }

  bool matchesPlugin(const QDPluginData& record, QDDatabase& db) const {
    const bool isValid =
        _filterBlock ? pluginIsValid(db, record, PluginFilter(_filterBlock)) : pluginIsValid(db, record);
    return isValid && (listsAreAlternatives() || pluginMatchesQuery(db, record, _queryDict.entries()));
  }

  bool hasSameParameters(const _QDQuery& other) const override {
    return _queryDict == static_cast<const QDPlugInQueryWithQueryDictionary&>(other)._queryDict;
  }
  size_t hashOfParameters() const override { return _queryDict.hash(); }

  const Value _queryDict;  // A dictionary, or absent.
  Filter _filterBlock;
};

class QDPlugInQueryWithURL final : public QDPlugInQuery {
 public:
  QD_CODABLE;
  explicit QDPlugInQueryWithURL(URL url) : _bundleURL(std::move(url)) {}
  explicit QDPlugInQueryWithURL(Decoder& decoder) : _bundleURL(decoder.decode<URL>("bundleURL")) {}
  void encodeWithCoder(Encoder& encoder) const override { encoder.encode("bundleURL", _bundleURL); }

  Result<> _enumerateWithParlonConnection(const Connection*, QueryYield yield) const override {
    const QDContext context = QD_TRY(_QDContextInit());
    if (path().empty()) return fail(Status::BadParameter);

    QDDatabase& db = context.db();
    PluginUnits atPath;
    enumeratePlugins(db, [&](PluginUnit unit, const QDPluginData& record) {
      if (aliasHasPath(db, record.bundleAlias, path())) atPath.push_back(unit);
    });
    for (const PluginUnit unit : atPath) {
      if (!isContainerMounted(db, _QDGetPlugin(db, unit)->container)) continue;
      auto proxy = QDKavletProxy::kavletProxyForPlugin(unit, context);
      if (!proxy) return fail(Status::NoRecord);
      yield(std::move(proxy));
      break;
    }
    return {};
  }

 private:
  std::string_view path() const { return _bundleURL ? std::string_view(_bundleURL->path()) : std::string_view(); }

  bool hasSameParameters(const _QDQuery& other) const override {
    return path() == static_cast<const QDPlugInQueryWithURL&>(other).path();
  }
  size_t hashOfParameters() const override { return StringHash()(path()); }

  const std::optional<URL> _bundleURL;
};

class QDPlugInQueryWithIdentifier final : public QDPlugInQuery {
 public:
  QD_CODABLE;
  QDPlugInQueryWithIdentifier(std::string identifier, QDBindingMapID map)
      : _identifier(std::move(identifier)), _bindingMap(map) {}
  explicit QDPlugInQueryWithIdentifier(Decoder& decoder)
      : _identifier(decoder.decode<std::string>("identifier")),
        _bindingMap(decoder.decodeOrDefault<QDBindingMapID>("bindingMap")) {}
  void encodeWithCoder(Encoder& encoder) const override {
    encoder.encode("identifier", _identifier);
    encoder.encode("bindingMap", _bindingMap);
  }

  Result<> _enumerateWithParlonConnection(const Connection*, QueryYield yield) const override {
    if (!_identifier || !isBindingMapValid()) return fail(Status::BadParameter);
    const QDContext context = QD_TRY(_QDContextInit());
    PluginUnits units;
    addBoundPlugins(units, context.db(), _bindingMap, *_identifier);
    return yieldPlugins(std::move(units), context, yield, [](const QDPluginData&) { return true; });
  }

 private:
  bool isBindingMapValid() const {
    return _bindingMap == QDBindingMapID::PluginBundleID || _bindingMap == QDBindingMapID::PluginProtocol ||
           _bindingMap == QDBindingMapID::PluginUUID;
  }

  bool hasSameParameters(const _QDQuery& query) const override {
    const auto& other = static_cast<const QDPlugInQueryWithIdentifier&>(query);
    return _identifier == other._identifier && _bindingMap == other._bindingMap;
  }
  size_t hashOfParameters() const override {
    return combineHashes(std::hash<std::optional<std::string>>()(_identifier), static_cast<size_t>(_bindingMap));
  }

  const std::optional<std::string> _identifier;
  const QDBindingMapID _bindingMap;
};

QD_DEFINE_CODABLE(QDPlugInQueryWithQueryDictionary, QDPlugInQuery);
QD_DEFINE_CODABLE(QDPlugInQueryWithURL, QDPlugInQuery);
QD_DEFINE_CODABLE(QDPlugInQueryWithIdentifier, QDPlugInQuery);

}  // namespace

QD_DEFINE_CODABLE(QDPlugInQuery, _QDQuery);

std::shared_ptr<QDPlugInQuery> QDPlugInQuery::pluginQuery() { return std::make_shared<QDPlugInQuery>(); }

std::shared_ptr<QDPlugInQuery> QDPlugInQuery::pluginQueryWithQueryDictionary(std::optional<Dictionary> query,
                                                                             Filter filter) {
  return std::make_shared<QDPlugInQueryWithQueryDictionary>(std::move(query), std::move(filter));
}

std::shared_ptr<QDPlugInQuery> QDPlugInQuery::pluginQueryWithIdentifier(std::string_view identifier) {
  return std::make_shared<QDPlugInQueryWithIdentifier>(std::string(identifier), QDBindingMapID::PluginBundleID);
}

std::shared_ptr<QDPlugInQuery> QDPlugInQuery::pluginQueryWithUUID(const UUID& uuid) {
  return std::make_shared<QDPlugInQueryWithIdentifier>(uuid.string(), QDBindingMapID::PluginUUID);
}

std::shared_ptr<QDPlugInQuery> QDPlugInQuery::pluginQueryWithURL(URL bundleURL) {
  return std::make_shared<QDPlugInQueryWithURL>(std::move(bundleURL));
}

// A client that sends this query is one that should not be asking for all plug-ins.
void QDPlugInQuery::encodeWithCoder(Encoder&) const {
  if (!_QDDefaults::sharedInstance().isServer()) complainIfMayNotMapDatabase();
}

Result<> QDPlugInQuery::_enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const {
  if (peer) {
    QD_LOG_ERROR(kDefaultLog,
                 "QDPlugInQuery for enumerating all plugins called from a processs that cannot map the database");
  }
  const QDContext context = QD_TRY(_QDContextInit());
  return yieldPlugins(allPlugins(context.db()), context, yield,
                      [&](const QDPluginData& record) { return pluginIsValid(context.db(), record); });
}

void registerPlugInClasses() {
  registerCodableClasses({
      &QDPlugInQuery::kClass,
      &QDPlugInQueryWithQueryDictionary::kClass,
      &QDPlugInQueryWithURL::kClass,
      &QDPlugInQueryWithIdentifier::kClass,
      &QDKavletProxy::kClass,
      &_QDLazyPlugInPropertyList::kClass,
      &QDExtensionPointQuery::kClass,
      &QDExtensionPoint::kClass,
  });
}

}  // namespace quodra
