/*
 * Opens stores as databases and lets a process find out when its database has fallen behind. Both
 * ways of creating one end in openStore, which settles the schema first and builds the object only
 * if that succeeded. A commit posts a system notification, and the stamp kept in a database is
 * later compared with the current one to see whether a change was announced in between. While a
 * CommitBatch is open commits are swallowed, and the end of the last one posts for them all.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/TWStore/TWIdentifierCount.h>
#include <quodra/Database/CommitBatch.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/QDDatabase.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>

namespace quodra {
namespace {

constexpr std::string_view kChangeNotification = _QDDefaults::databaseUpdateNotificationName();

// Counts the open batches of the whole process, so a batch on one thread also holds back commits
// made on another.
std::atomic<unsigned> openCommitBatches = 0;

const NotificationCheck& changeCheck() {
  // Made on first use and never destroyed, so code that runs while the process exits can still use
  // it.
  static const auto& check = *new NotificationCheck(kChangeNotification);
  return check;
}

// Takes `store` as it is.
Result<std::shared_ptr<QDDatabase>> openStore(std::optional<FSNode> node, uid_t user, std::shared_ptr<_TWStore> store) {
  const Result<QDSchema> schema = _QDSchemaConfigureForStore(*store);
  if (!schema) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: _QDSchemaConfigureForStore failed with error %d", statusOf(schema));
    return fail(schema.error());
  }
  auto db = std::make_shared<QDDatabase>(QDDBImpl{std::move(node), user, currentDatabaseChangeStamp()},
                                         std::move(store), *schema);
  // The store has moved into the database by now, so from here on it is reached through `db`.
  QD_LOG_DEBUG(kDefaultLog, "Loaded QD database with sequence number %llu", _QDDatabaseGetSequenceNumber(*db));
  if (const Queue* queue = _QDDatabaseGetAccessQueue()) _TWStoreSetExpectedAccessQueue(db->store(), *queue);
  return db;
}

template <class Matches>
std::optional<QDBindingMapID> findBindingMap(Matches matches) {
  for (uint32_t index = 0; index < kQDBindingInfo.size(); ++index) {
    if (matches(QDBindingMapID{index})) return QDBindingMapID{index};
  }
  return std::nullopt;
}

}  // namespace

// The counts are read from `_store`, since the parameter has already been moved from. This needs
// `_store` to be declared before `_cache`.
QDDatabase::QDDatabase(QDDBImpl impl, std::shared_ptr<_TWStore> store, const QDSchema& schema)
    : _impl(std::move(impl)),
      _store(std::move(store)),
      _schema(schema),
      _cache(std::make_unique<GuardedSchemaCache>(TWStoreGetIdentifierCount(*_store, schema.typeTable),
                                                  TWStoreGetIdentifierCount(*_store, schema.bundleTable))) {}

// Defined here because the header only declares GuardedSchemaCache, and deleting it needs the
// whole type.
QDDatabase::~QDDatabase() = default;

std::string QDDatabase::description() const {
  return format("<QDDatabase %p> { path = '%s' }", static_cast<const void*>(this),
                _impl.node ? _impl.node->path() : "?");
}

Result<std::shared_ptr<QDDatabase>> _QDDatabaseCreate(std::optional<FSNode> node, uid_t user,
                                                      std::shared_ptr<_TWStore> store) {
  // Every store that comes here is a new one in private memory, so even the daemon, which changes it, needs no copy.
  return openStore(std::move(node), user, std::move(store));
}

Result<std::shared_ptr<QDDatabase>> _QDDatabaseCreateCopy(const QDDatabase& db) {
  std::shared_ptr<_TWStore> copy = QD_TRY(TWStoreCreateMutableCopy(db.store()));
  // The copy gets a schema and a change stamp of its own; neither is carried over from `db`.
  return openStore(_QDDatabaseGetNode(db), _QDDatabaseGetUID(db), std::move(copy));
}

std::optional<QDBindingMapID> _QDDatabaseFindBindingMapIndex(const QDDatabase& db, TableID table) {
  return findBindingMap([&](QDBindingMapID map) { return db.schema().bindings(map).map.table == table; });
}

std::optional<QDBindingMapID> _QDDatabaseFindBindingMapIndexForTagClass(const QDDatabase& db, StringRef tagClass) {
  // The test of `tagClass` keeps a null reference from matching a map that has no tag class.
  return findBindingMap([&](QDBindingMapID map) { return tagClass && db.schema().tagClass(map) == tagClass; });
}

CommitBatch::CommitBatch() { ++openCommitBatches; }

CommitBatch::~CommitBatch() {
  // Counted down first, or this batch would hold back its own commit. With two batches open, the
  // first to end leaves 1 and posts nothing; the second leaves 0 and posts.
  --openCommitBatches;
  _QDDatabaseCommit();
}

void _QDDatabaseCommit() {
  if (openCommitBatches != 0) return;
  QD_LOG_DEBUG(kDefaultLog, "%@", kChangeNotification);
  postSystemNotification(kChangeNotification);
}

std::optional<uint64_t> currentDatabaseChangeStamp() {
  if (_QDDatabaseGetNoServerLock()) return std::nullopt;
  return changeCheck().stamp();
}

bool _QDDatabaseNeedsUpdate(const QDDatabase& db) {
  if (!db.impl().changeStamp) return false;
  // Any difference counts as a change; the stamps are not taken to grow.
  const bool changed = changeCheck().stamp() != *db.impl().changeStamp;
  QD_LOG_DEBUG(kDefaultLog, "notification check (%s) == %s ", kChangeNotification, changed ? "true" : "false");
  return changed;
}

}  // namespace quodra
