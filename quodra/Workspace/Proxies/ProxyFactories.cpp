// The ways of getting the proxy of a bundle, a VPN plug-in or an application.

#include <quodra/Base/Defaults.h>
#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/Proxies/BundleFinding.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Proxies/QDVPNPluginProxy.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>

namespace quodra {
namespace {

using SharedBundle = std::shared_ptr<QDBundleProxy>;
using SharedApplication = std::shared_ptr<QDApplicationProxy>;

// Runs `make(QDContext&)` as a reader. Null when there is no database.
template <class Make>
auto fromDatabase(Make make) {
  return asDatabaseReader([&] {
    Result<QDContext> context = _QDContextInit();
    return context ? make(*context) : nullptr;
  });
}

SharedBundle pluginMatching(const QDContext& context, const PluginCriteria& criteria) {
  const Result<PluginUnit> unit = _QDPluginFindWithInfo(context.db(), criteria);
  return unit ? QDKavletProxy::kavletProxyForPlugin(*unit, context) : nullptr;
}

SharedApplication applicationFromDaemon(std::string_view identifier) {
  const std::string* const ownIdentifier = Bundle::main().infoDictionary()[kRBBundleIdentifierKey].string();
  if (ownIdentifier && *ownIdentifier == identifier) {
    QD_LOG_ERROR(kDefaultLog,
                 "+[QDApplicationProxy applicationProxyFor*] is not a supported method for getting the "
                 "QDApplicationProxy for the current process, use +[QDBundleProxy bundleProxyForCurrentProcess] "
                 "instead.");
    complainIfMayNotMapDatabase();
    if (auto own = std::dynamic_pointer_cast<QDApplicationProxy>(QDBundleProxy::bundleProxyForCurrentProcess()))
      return own;
  }
  // Nearly every caller asks for the name next, and in this process's languages.
  const auto query = _QDApplicationProxyForIdentifierQuery::queryWithIdentifier(
      identifier, _QDDefaults::sharedInstance().preferredLocalizations());
  return firstResultOfQuery<QDApplicationProxy>(query).value_or(nullptr);
}

// Never null.
SharedApplication applicationMatching(const BundleSearch& search) {
  SharedApplication application;
  if (search.identifier && !QDBundleProxy::canInstantiateFromDatabase()) {
    application = applicationFromDaemon(*search.identifier);
  } else {
    application = fromDatabase([&](QDContext& context) {
      const FoundBundleRecord found = _findBundleWithInfo(context, search);
      return std::make_shared<QDApplicationProxy>(&context, found.unit, found.record, search.identifier);
    });
  }
  return application ? application : std::make_shared<QDApplicationProxy>(nullptr, BundleUnit(), search.identifier);
}

// Null without a record.
SharedApplication registeredApplicationMatching(const BundleSearch& search) {
  return fromDatabase([&](QDContext& context) {
    return QDApplicationProxy::applicationProxyWithBundleUnitID(_findBundleWithInfo(context, search).unit, context);
  });
}

// The proxy of this process's own bundle, for as long as the query says it may be kept.
class CurrentProcessProxy {
 public:
  SharedBundle get() {
    return _queue.sync([&] {
      if (QDBundleProxy::bundleProxyForCurrentProcessNeedsUpdate(_proxy.get())) fetch();
      return _proxy;
    });
  }

 private:
  static std::optional<Queue> accessQueue() {
    const Queue* queue = _QDDatabaseGetAccessQueue();
    return queue ? std::optional(*queue) : std::nullopt;
  }

  void fetch() {
    QD_LOG_DEBUG(kDefaultLog, "Requesting bundle proxy for current process");
    _proxy = firstResultOfQuery<QDBundleProxy>(_QDCurrentBundleProxyQuery::currentBundleProxyQuery()).value_or(nullptr);
    _QDDispatchCoalescedAfterDelay(_expiry, _queue, _QDCurrentBundleProxyQuery::cacheInterval(), [this] {
      QD_LOG_DEBUG(kDefaultLog, "Expiring bundle proxy for current process %p", _proxy.get());
      _proxy = nullptr;
    });
  }

  const Queue _queue = Queue::serial("QD bundle proxy for current process", accessQueue());
  QDCoalescingFlag _expiry = 0;
  SharedBundle _proxy;
};

}  // namespace

// ---- Bundles

bool QDBundleProxy::canInstantiateFromDatabase() {
  return _QDCurrentProcessMayMapDatabase() && !_QDQueryContext::simulateLimitedMappingForFGTests();
}

SharedBundle QDBundleProxy::bundleProxyForIdentifier(std::string_view identifier) {
  if (!canInstantiateFromDatabase()) return QDApplicationProxy::applicationProxyForIdentifier(identifier);
  return fromDatabase([&](QDContext& context) -> SharedBundle {
    const FoundBundleRecord found = _findBundleWithInfo(context, {QDBundleType::Any, identifier});
    if (!found.unit) return pluginMatching(context, {.identifier = identifier, .allowOverride = true});
    if (found.record && found.record->_clas == QDBundleClass::VPNPlugin)
      return QDVPNPluginProxy::VPNPluginProxyForIdentifier(identifier, context);
    return QDApplicationProxy::applicationProxyWithBundleUnitID(found.unit, context);
  });
}

SharedBundle QDBundleProxy::bundleProxyForURL(const URL& url) {
  if (!canInstantiateFromDatabase()) {
    complainIfMayNotMapDatabase();
    return nullptr;
  }
  return fromDatabase([&](QDContext& context) -> SharedBundle {
    if (const BundleUnit unit = _findBundleWithInfo(context, {.url = &url}).unit)
      return QDApplicationProxy::applicationProxyWithBundleUnitID(unit, context);
    SharedBundle plugin = pluginMatching(context, {.url = &url});
    if (!plugin) QD_LOG_NOTICE(kDefaultLog, "no registered bundle with URL %@", url);
    return plugin;
  });
}

SharedBundle QDBundleProxy::bundleProxyForCurrentProcess() {
  static auto& current = *new CurrentProcessProxy;
  return current.get();
}

bool QDBundleProxy::bundleProxyForCurrentProcessNeedsUpdate(const QDBundleProxy* proxy) {
  static auto& databaseChange = *new NotificationCheck(_QDDefaults::databaseUpdateNotificationName());
  // Asked first, so that the fetch that follows also settles a change from before it.
  const bool databaseChanged = databaseChange.changed();
  if (!proxy) {
    QD_LOG_DEBUG(kDefaultLog, "Bundle proxy for current process: currently nil");
  } else if (databaseChanged) {
    QD_LOG_DEBUG(kDefaultLog, "Bundle proxy for current process: database changed");
  }
  return !proxy || databaseChanged;
}

// ---- VPN plug-ins

std::shared_ptr<QDVPNPluginProxy> QDVPNPluginProxy::VPNPluginProxyForIdentifier(std::string_view identifier) {
  return fromDatabase([&](QDContext& context) { return VPNPluginProxyForIdentifier(identifier, context); });
}

std::shared_ptr<QDVPNPluginProxy> QDVPNPluginProxy::VPNPluginProxyForIdentifier(std::string_view identifier,
                                                                                QDContext& context) {
  return std::make_shared<QDVPNPluginProxy>(identifier, context);
}

// ---- Applications

SharedApplication QDApplicationProxy::applicationProxyForIdentifier(std::string_view identifier) {
  return applicationMatching({QDBundleType::Any, identifier});
}

SharedApplication QDApplicationProxy::applicationProxyForIdentifier(std::string_view identifier, bool placeholder) {
  return applicationMatching({placeholder ? QDBundleType::Placeholder : QDBundleType::Application, identifier});
}

SharedApplication QDApplicationProxy::applicationProxyForBundleURL(const URL& url) {
  return applicationMatching({.url = &url});
}

SharedApplication QDApplicationProxy::applicationProxyForCompanionIdentifier(std::string_view identifier) {
  return registeredApplicationMatching({.identifier = identifier, .isCompanion = true});
}

SharedApplication QDApplicationProxy::applicationProxyForSystemPlaceholder(std::string_view identifier) {
  // The daemon's query cannot be told to look for a system placeholder.
  SharedApplication placeholder = canInstantiateFromDatabase()
                                      ? registeredApplicationMatching({QDBundleType::SystemPlaceholder, identifier})
                                      : nullptr;
  if (!placeholder) QD_LOG_NOTICE(kDefaultLog, "No system placeholder found with identifier %@", identifier);
  return placeholder;
}

SharedApplication QDApplicationProxy::applicationProxyForItemID(uint64_t itemID) {
  return registeredApplicationMatching({.type = QDBundleType::Application, .itemID = itemID});
}

SharedApplication QDApplicationProxy::applicationProxyForIdentifier(std::string_view identifier, QDContext& context) {
  const FoundBundleRecord found = _findBundleWithInfo(context, {QDBundleType::Any, identifier});
  return std::make_shared<QDApplicationProxy>(&context, found.unit, found.record, identifier);
}

SharedApplication QDApplicationProxy::applicationProxyWithBundleUnitID(BundleUnit unit, const QDContext& context) {
  if (!unit || !_QDBundleGet(context.db(), unit)) return nullptr;
  return std::make_shared<QDApplicationProxy>(&context, unit, std::nullopt);
}

}  // namespace quodra
