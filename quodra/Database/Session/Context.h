// Every use of the registry holds a context, and the context holds the database: in the daemon the one that it owns,
// in a client a snapshot of that. A context belongs to the thread that opened it.
//
//   QDContext context = QD_TRY(_QDContextInit());
//   const QDBundleData* bundle = _QDBundleGet(context.db(), unit);
//
// The daemon replaces its database from time to time, in a barrier of the access queue. There, open the context inside
// the block that uses it: a write through an older one would go to a database that nobody saves.
#pragma once

#include <mutex>

#include <quodra/Database/QDDatabase.h>

namespace quodra {

class QDContext {
 public:
  // A context on one particular database, which _QDContextUpdate leaves alone.
  explicit QDContext(std::shared_ptr<QDDatabase> db) : _db(std::move(db)) {}

  QDDatabase& db() const { return *_db; }
  // For what has to keep the database alive after the context is closed.
  const std::shared_ptr<QDDatabase>& sharedDatabase() const { return _db; }

 private:
  friend Result<QDContext> _QDContextInit();
  friend Result<> _QDContextUpdate(QDContext& context, bool force);

  std::unique_lock<std::recursive_mutex> _noServerLock;
  std::shared_ptr<QDDatabase> _db;
  bool _followsSession = false;
};

// Opens a context on the current user's database, or fails with NoValue. While a client's snapshot is fresh this makes
// no system call and takes no process-wide lock. Without a daemon, one thread at a time has contexts open.
Result<QDContext> _QDContextInit();

// Opens a context on the store file at `path`.
Result<QDContext> _QDContextInitWithPath(const std::string& path);

// Moves the context to the current database if its own is stale; with `force` a client fetches a new snapshot anyhow.
// Record pointers from before do not survive it. After a failure the context keeps the database that it had.
Result<> _QDContextUpdate(QDContext& context, bool force);

// Makes a client drop its snapshot. Unimplemented in the daemon; a process without one keeps its only database.
Result<> _QDContextInvalidate();

bool _QDContextIsCurrentThreadInitializing();

}  // namespace quodra
