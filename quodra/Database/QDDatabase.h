// A store opened as the registry. Get one from a QDContext.
//
// A function that takes `const QDDatabase&` is a reader and one that takes `QDDatabase&` a writer; see
// Session/AccessQueue.h for where each may run. A record pointer lasts only until the next write.
#pragma once

#include <sys/types.h>

#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Database/Schema.h>
#include <quodra/Database/Units.h>

namespace quodra {

struct GuardedSchemaCache;

// What the database knows beside its store. It is settled before the database is shared.
struct QDDBImpl {
  std::optional<FSNode> node;  // The store file.
  uid_t user = 0;
  // The change notification's stamp from before the store was read; nothing for a database that is never stale.
  std::optional<uint64_t> changeStamp{};
};

class QDDatabase {
 public:
  QDDatabase(QDDBImpl impl, std::shared_ptr<_TWStore> store, const QDSchema& schema);
  ~QDDatabase();

  _TWStore& store() { return *_store; }
  const _TWStore& store() const { return *_store; }
  const QDSchema& schema() const { return _schema; }
  QDDBImpl& impl() { return _impl; }
  const QDDBImpl& impl() const { return _impl; }
  // Readers fill the cache too. Use it through SchemaCache.h.
  GuardedSchemaCache& cache() const { return *_cache; }

  std::string description() const;

 private:
  QDDBImpl _impl;
  const std::shared_ptr<_TWStore> _store;
  const QDSchema _schema;
  const std::unique_ptr<GuardedSchemaCache> _cache;
};

// Opens `store`, which the caller has just made and hands over.
Result<std::shared_ptr<QDDatabase>> _QDDatabaseCreate(std::optional<FSNode> node, uid_t user,
                                                      std::shared_ptr<_TWStore> store);
Result<std::shared_ptr<QDDatabase>> _QDDatabaseCreateCopy(const QDDatabase& db);

inline const std::optional<FSNode>& _QDDatabaseGetNode(const QDDatabase& db) { return db.impl().node; }
inline uid_t _QDDatabaseGetUID(const QDDatabase& db) { return db.impl().user; }

std::optional<QDBindingMapID> _QDDatabaseFindBindingMapIndex(const QDDatabase& db, TableID table);
std::optional<QDBindingMapID> _QDDatabaseFindBindingMapIndexForTagClass(const QDDatabase& db, StringRef tagClass);

// Tells every client that its snapshot is out of date. A writer calls it after each batch of changes.
void _QDDatabaseCommit();

// Whether a change was announced since the database was made. Once true it stays true. Only reads memory.
bool _QDDatabaseNeedsUpdate(const QDDatabase& db);
// What a database's changeStamp is compared with; nothing in a process that has no daemon to fall behind.
std::optional<uint64_t> currentDatabaseChangeStamp();

}  // namespace quodra
