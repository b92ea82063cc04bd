#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Session/AccessQueue.h>

namespace quodra {
namespace {

Result<> unregisterThroughDaemon(UnitID unit, RegistrationOptions options) {
  QD_TRY(withStatusError(_QDDModifyService.call(messages::unregisterBundleUnit, unit, options)));
  return wantsContextUpdate(options) ? _QDContextInvalidate() : Result<>();
}

Result<> unregisterHere(QDDatabase& db, UnitID unit, RegistrationOptions options) {
  if (options.has(RegistrationOption::PluginUnit)) {
    QD_TRY(_QDPluginUnregister(db, PluginUnit(unit)));
  } else {
    if (!_QDBundleGet(db, BundleUnit(unit))) return fail(Status::NotFound);
    _QDBundleRemove(db, BundleUnit(unit), Notify::Yes);
  }
  _QDDatabaseSetSequenceNumber(db, _QDDatabaseGetSequenceNumber(db) + 1);
  _QDArmSaveTimer(kSaveAfterRegistration);
  return {};
}

template <class Record>
std::vector<UnitOf<Record>> unitsOnContainer(const QDDatabase& db, TableID table, ContainerUnit container) {
  std::vector<UnitOf<Record>> units;
  TWStoreEnumerateRecords<Record>(db.store(), table, [&](UnitOf<Record> unit, const Record& record) {
    if (record.container == container) units.push_back(unit);
  });
  return units;
}

}  // namespace

Result<> _QDUnregisterBundle(QDContext* context, UnitID unit, RegistrationOptions options) {
  if (isDaemonClient()) return unregisterThroughDaemon(unit, options);
  if (context) return unregisterHere(context->db(), unit, options);
  const QDContext ownContext = QD_TRY(_QDContextInit());
  return unregisterHere(ownContext.db(), unit, options);
}

Result<> _QDUnregisterBundleNode(QDContext& context, const FSNode& node, RegistrationOptions options) {
  const Result<BundleUnit> unit = _QDBundleFindWithNode(context, node);
  if (unit.is(Status::NotFound)) return fail(Status::NoRecord);
  return unit ? _QDUnregisterBundle(&context, *unit, options) : unit.status();
}

Result<> _QDContainerRemove(QDContext& context, ContainerUnit unit) {
  QDDatabase& db = context.db();
  const auto container = TWStoreCopyRecord<QDContainerData>(db.store(), db.schema().containerTable, unit);
  if (!container) return fail(Status::BadParameter);
  for (const BundleUnit bundle : unitsOnContainer<QDBundleData>(db, db.schema().bundleTable, unit)) {
    QD_TRY(unregisterHere(db, bundle, {}));
  }
  for (const PluginUnit plugin : unitsOnContainer<QDPluginData>(db, db.schema().pluginTable, unit))
    _QDPluginRemove(db, plugin);
  _QDAliasRemove(db, container->volumeAlias);
  _QDAliasRemove(db, container->diskImageAlias);
  TWStoreFreeUnit(db.store(), db.schema().containerTable, unit);
  return {};
}

}  // namespace quodra
