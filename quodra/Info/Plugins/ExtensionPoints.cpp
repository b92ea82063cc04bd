#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/Messages.h>
#include <quodra/Info/Plugins/ExtensionDictionary.h>
#include <quodra/Info/Plugins/ExtensionPoints.h>
#include <quodra/Info/Records/RecordBuilder.h>

namespace quodra {
namespace {

Result<> withDatabase(QDDatabase* db, FunctionRef<Result<>(QDDatabase&)> body) {
  if (db) return body(*db);
  const QDContext context = QD_TRY(_QDContextInit());
  return body(context.db());
}

QDVersionNumber versionOf(const QDDatabase& db, ExtensionPointUnit unit) {
  const QDExtensionPointData* point = _QDGetExtensionPointData(db, unit);
  if (!point) return kQDVersionNumberNull;
  return point->version;
}

// Plug-ins may have been registered before their point, or under an earlier name of it.
Result<> rebindPlugins(QDDatabase& db, const QDExtensionPointData& point) {
  std::vector<PluginUnit> stale;
  enumeratePlugins(db, [&](PluginUnit unit, const QDPluginData& plugin) {
    if (plugin.extensionPointIdentifier == point.identifier && plugin.protocol != point.name) stale.push_back(unit);
  });
  std::sort(stale.begin(), stale.end());  // Bindings are in the order of registration.
  Result<> outcome;
  for (const PluginUnit unit : stale) keepFirstFailure(outcome, setPluginProtocol(db, unit, point.name));
  return outcome;
}

Result<> registerExtensionPoint(QDDatabase& db, BundleUnit bundle, const std::string& identifier,
                                const Dictionary& info) {
  if (identifier.empty()) return fail(Status::BadParameter);
  const Value& extension = info[kHYExtensionKey];
  const QDVersionNumber version =
      _QDGetVersionFromString(textOf(attributeOrExtensionString(extension, kHYExtensionPointVersionKey)));
  const ExtensionPointUnit existing =
      _QDExtensionPointFindWithIdentifier(db, identifier, MissingPoint::Expected).value_or(ExtensionPointUnit());
  if (versionOf(db, existing) > version) {
    QD_LOG_NOTICE(kDefaultLog,
                  "Not registering extension point %@, it has a lower version (%@) than existing registered extension "
                  "point with that identifer (%@)",
                  identifier, _QDVersionNumberCopyStringRepresentation(version),
                  _QDVersionNumberCopyStringRepresentation(versionOf(db, existing)));
    return {};
  }
  const Value name = attributeOrExtensionString(extension, kHYExtensionPointNameKey);
  if (!name.exists()) QD_LOG_NOTICE(kDefaultLog, "ExtensionPoint %@ does not specify HYExtensionPointName", identifier);

  QDRecordBuilder builder(db);
  const QDExtensionPointData point{.identifier = builder.createString(identifier),
                                   .version = version,
                                   .name = builder.createStringFrom(name),
                                   .sdkDictionary = builder.createPlist(info)};
  const Result<ExtensionPointUnit> unit =
      builder.status() ? _QDExtensionPointAdd(db, point) : fail(builder.status().error());
  if (!unit) {
    releaseExtensionPointContents(db, point);
    return fail(Status::RegistrationRefused);
  }
  // The old point goes only once the new one is sure to stay.
  Result<> listed = appendToBundleList(db, bundle, &QDBundleData::extensionPoints, *unit);
  _QDExtensionPointRemove(db, listed ? existing : *unit);
  return listed ? rebindPlugins(db, point) : listed;
}

}  // namespace

Result<> _QDRegisterExtensionPoint(QDDatabase* db, BundleUnit bundle, const std::string& identifier,
                                   const Dictionary& info) {
  if (isDaemonClient()) return _QDRegisterExtensionPointClient(identifier, info);
  if (!_QDDefaults::sharedInstance().isServer()) return {};
  return _QDServerRegisterExtensionPoint(db, bundle, identifier, info);
}

Result<> _QDServerRegisterExtensionPoint(QDDatabase* db, BundleUnit bundle, const std::string& identifier,
                                         const Dictionary& info) {
  return withDatabase(db,
                      [&](QDDatabase& database) { return registerExtensionPoint(database, bundle, identifier, info); });
}

Result<> _QDUnregisterExtensionPoint(QDDatabase* db, const std::string& identifier,
                                     const std::optional<std::string>& version) {
  if (isDaemonClient()) return _QDUnregisterExtensionPointClient(identifier, version);
  if (!_QDDefaults::sharedInstance().isServer()) return {};
  return withDatabase(db, [&](QDDatabase& database) -> Result<> {
    const ExtensionPointUnit unit = QD_TRY(_QDExtensionPointFindWithIdentifier(database, identifier));
    if (!version || _QDGetVersionFromString(*version) == versionOf(database, unit)) {
      _QDExtensionPointRemove(database, unit);
    }
    return {};
  });
}

}  // namespace quodra
