#include <algorithm>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Dump/Dump.h>
#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/ServerStatus.h>

namespace quodra {
namespace {

constexpr TWStoreValidationOptions kFullValidation = TWStoreValidation::PrintProblems | TWStoreValidation::CheckUnits;
constexpr size_t kRuleWidth = 80;

// Shows `visit` a copy of each record, oldest first.
template <class Record, class Function>
void forEachRecord(const QDDatabase& db, TableID table, Function visit) {
  std::vector<UnitOf<Record>> units;
  TWStoreEnumerateRecords<Record>(db.store(), table,
                                  [&](UnitOf<Record> unit, const Record&) { units.push_back(unit); });
  std::sort(units.begin(), units.end());
  for (const UnitOf<Record> unit : units) {
    if (const auto record = TWStoreCopyRecord<Record>(db.store(), table, unit)) visit(unit, *record);
  }
}

void reportBrokenReferences(const DumpWriter& out, const QDDatabase& db) {
  const QDSchema& schema = db.schema();
  const auto check = [&](UnitID owner, TableID table, UnitID reference, std::string_view complaint) {
    if (!_TWStoreValidateUnit(db.store(), table, reference)) out.print(complaint, owner.value, reference.value);
  };
  forEachRecord<QDContainerData>(db, schema.containerTable, [&](UnitID unit, const QDContainerData& container) {
    if (!container.volumeAlias) return;
    check(unit, schema.aliasTable, container.volumeAlias, "*** Container V%08lu has invalid alias reference A%08lu\n");
  });
  forEachRecord<QDBundleData>(db, schema.bundleTable, [&](UnitID unit, const QDBundleData& bundle) {
    check(unit, schema.aliasTable, bundle.alias, "*** Bundle B%08lu has invalid alias reference A%08lu\n");
    check(unit, schema.containerTable, bundle.container, "*** Bundle B%08lu has invalid container reference V%08lu\n");
  });
  forEachRecord<QDClaimData>(db, schema.claimTable, [&](UnitID unit, const QDClaimData& claim) {
    check(unit, schema.bundleTable, claim.bundle, "*** Claim C%08lu has invalid bundle reference B%08lu\n");
  });
}

void showStatus(const DumpWriter& out, const QDDatabase& db, Flags<SessionStatus> status) {
  if (status.has(SessionStatus::SeedingInProgress)) out.print("Status: Seeding is in progress.\n");
  if (status.has(SessionStatus::Seeded)) out.print("Status: Database is seeded.\n");
  if (status.has(SessionStatus::SeedingIncomplete)) out.print("Status: Database seeding is incomplete.\n");
  out.print("Status: Preferences %s loaded.\n", _QDDatabaseGetPrefsAreLoaded(db) ? "are" : "are NOT");
}

void showHeader(const DumpWriter& out, const QDDatabase& db) {
  out.print("Seeded System Version: %s\n", _QDDatabaseGetSeededSystemVersionString(db));
  out.print("Seeded Model Code: %s\n", _QDDatabaseGetSeededModelCodeString(db));
  const UUID guid = _QDDatabaseGetCacheGUID(db);
  out.print(guid.isNull() ? "CacheGUID: NOT FOUND!\n" : "CacheGUID: %s\n", guid);
  const uint64_t sequenceNumber = _QDDatabaseGetSequenceNumber(db);
  out.print(sequenceNumber == 0 ? "CacheSequenceNum: NOT FOUND!\n" : "CacheSequenceNum: %lld\n", sequenceNumber);
  if (const std::optional<Date> date = _QDDatabaseGetDateInitialized(db)) {
    out.print("Date Initialized: %s (POSIX %.3f)\n", formatDate(*date, DateStyle::ShortWithLongTime), date->unixTime());
  }
  const std::optional<FSNode>& node = _QDDatabaseGetNode(db);
  out.print("Path: %s\n", node ? node->path() : "?");
  out.print("DB Object: %s\nStore Object: %s\n", db, db.store());
}

template <class Record, class Display>
void showBlocks(FILE* stream, QDContext& context, TableID table, Display display) {
  forEachRecord<Record>(context.db(), table, [&](UnitOf<Record> unit, const Record& record) {
    DumpWriter(stream, context.db()).print("%s\n", std::string(kRuleWidth, '-'));
    display(stream, context, unit, record);
  });
}

void showDatabase(FILE* stream, QDContext& context, Flags<SessionStatus> status) {
  const QDDatabase& db = context.db();
  const DumpWriter out(stream, db);
  out.print("Checking data integrity...");
  std::fflush(stream);
  if (!_TWStoreValidate(db.store(), kFullValidation)) return out.print("Data integrity check failed.\n");
  reportBrokenReferences(out, db);
  out.print("...done.\n");

  showStatus(out, db, status);
  showHeader(out, db);
  _TWStoreShowMemoryStatistics(db.store(), stream);

  showBlocks<QDBundleData>(stream, context, db.schema().bundleTable, _QDDisplayBundleData);
  showBlocks<QDContainerData>(stream, context, db.schema().containerTable, _QDDisplayContainerData);
  showBlocks<QDPluginData>(stream, context, db.schema().pluginTable, _QDDisplayPluginData);
  showBlocks<QDExtensionPointData>(stream, context, db.schema().extensionPointTable, _QDDisplayExtensionPointData);
  showBlocks<QDHandlerPref>(stream, context, db.schema().handlerPrefTable, QDHandlerPref::Display);
}

Result<URL> storeFileURL(const std::optional<std::string>& path) {
  if (path) return QD_TRY(FSNodeCreateWithPath(*path)).URL();
  std::optional<URL> url = _QDDefaults::sharedInstance().databaseStoreFileURL();
  if (!url) return fail(Status::FileNotFound);
  return std::move(*url);
}

}  // namespace

void _QDDisplayData(FILE* stream, const std::optional<std::string>& path) {
  // Asked first, since the daemon must not wait for its own service while it is a reader.
  const Flags<SessionStatus> status = _QDGetStatus();
  asDatabaseReader([&] {
    Result<QDContext> context = path ? _QDContextInitWithPath(*path) : _QDContextInit();
    if (context) showDatabase(stream, *context, status);
  });
}

Result<> _QDDisplayRawStoreData(FILE* stream, const std::optional<std::string>& path) {
  const URL url = QD_TRY(storeFileURL(path));
  const std::shared_ptr<_TWStore> store = QD_TRY(withStatusError(_TWStoreCreateWithURL(url)));
  if (!_TWStoreValidate(*store, kFullValidation)) return fail(Status::ValidationFailed);
  std::fputs(format("%s (generation %lu)\n", path.value_or(url.path()), TWStoreGetGeneration(*store)).c_str(), stream);
  _TWStoreShow(*store, true, stream);
  return {};
}

Result<> _QDDisplayRawStoreUnit(FILE* stream, const std::optional<std::string>& path, TableID table, UnitID unit) {
  const URL url = QD_TRY(storeFileURL(path));
  const std::shared_ptr<_TWStore> store = QD_TRY(withStatusError(_TWStoreCreateWithURL(url)));
  const std::optional<ByteView> payload = TWStoreGetUnit(*store, table, unit);
  if (!payload) return fail(Status::UnitNotFound);
  if (std::fwrite(payload->data(), 1, payload->size(), stream) != payload->size()) return fail(Status::IOError);
  return {};
}

}  // namespace quodra
