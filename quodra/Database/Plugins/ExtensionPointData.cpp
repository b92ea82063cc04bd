#include <quodra/Base/Logs.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Strings.h>

namespace quodra {
namespace {

int _QDExtensionPointComparePriority_BindableComparitor(const QDDatabase& db, BindableID a, BindableID b) {
  const auto versionOf = [&](BindableID id) -> QDVersionNumber {
    const QDExtensionPointData* point = _QDGetExtensionPointData(db, id.unit<ExtensionPointUnit>());
    if (!point) return kQDVersionNumberNull;
    return point->version;
  };
  return _QDVersionNumberCompare(versionOf(a), versionOf(b));
}

}  // namespace

Result<ExtensionPointUnit> _QDExtensionPointAdd(QDDatabase& db, QDExtensionPointData record) {
  record.registrationTime = storedTime(Date::now());
  const ExtensionPointUnit unit = TWStoreAllocRecord(db.store(), db.schema().extensionPointTable, record);
  if (!unit) {
    QD_LOG_NOTICE(kDefaultLog, "Failed to allocate store unit with extension point data");
    return fail(Status::OutOfSpace);
  }
  if (!_QDBindableActivate(db, unit, QDBindingMapID::ExtensionPointID, record.identifier,
                           &_QDExtensionPointComparePriority_BindableComparitor)) {
    QD_LOG_NOTICE(kDefaultLog,
                  "Failed to activate binding for extension point data, this extension point will not be found");
  }
  _QDDatabaseCommit();
  return unit;
}

void releaseExtensionPointContents(QDDatabase& db, const QDExtensionPointData& record) {
  releaseString(db, record.identifier);
  releaseString(db, record.name);
  _QDPlistRemove(db, record.sdkDictionary);
}

void _QDExtensionPointRemove(QDDatabase& db, ExtensionPointUnit unit) {
  if (!unit) return;
  if (const auto point = TWStoreCopyRecord<QDExtensionPointData>(db.store(), db.schema().extensionPointTable, unit)) {
    _QDBindableDeactivate(db, unit, QDBindingMapID::ExtensionPointID, point->identifier).ignore();
    releaseExtensionPointContents(db, *point);
    TWStoreFreeUnit(db.store(), db.schema().extensionPointTable, unit);
  }
  _QDDatabaseCommit();
}

Result<ExtensionPointUnit> _QDExtensionPointFindWithIdentifier(const QDDatabase& db, std::string_view identifier,
                                                               MissingPoint missing) {
  return _QDExtensionPointFindWithStringID(db, _QDDatabaseGetStringForRBString(db, identifier, Fold::No), missing);
}

Result<ExtensionPointUnit> _QDExtensionPointFindWithStringID(const QDDatabase& db, StringRef identifier,
                                                             MissingPoint missing) {
  if (!identifier) return fail(Status::NoRecord);
  for (const auto unit : boundValues<ExtensionPointUnit>(db, QDBindingMapID::ExtensionPointID, identifier)) {
    if (_QDGetExtensionPointData(db, unit)) return unit;
  }
  if (missing == MissingPoint::Logged) {
    QD_LOG_ERROR(kDefaultLog, "Failed to find extension point %@ in the binding map, scanning all extension points",
                 copyString(db, identifier));
  }
  ExtensionPointUnit found;
  enumerateExtensionPoints(db, [&](ExtensionPointUnit unit, const QDExtensionPointData& point) {
    if (point.identifier == identifier) found = unit;
    return found ? Visit::Stop : Visit::Continue;
  });
  if (!found) return fail(Status::NoRecord);
  return found;
}

Value _QDExtensionPointCopySDKDictionary(const QDDatabase& db, ExtensionPointUnit unit) {
  const QDExtensionPointData* point = _QDGetExtensionPointData(db, unit);
  return point ? plistDictionary(db, point->sdkDictionary) : Value();
}

Value _QDExtensionPointFindAndCopySDKDictionary(std::string_view identifier) {
  return asDatabaseReader([&]() -> Value {
    const Result<QDContext> context = _QDContextInit();
    if (!context) return {};
    const Result<ExtensionPointUnit> unit = _QDExtensionPointFindWithIdentifier(context->db(), identifier);
    return unit ? _QDExtensionPointCopySDKDictionary(context->db(), *unit) : Value();
  });
}

}  // namespace quodra
