/*
 * Chooses the database for a context and keeps a client's snapshot current. _QDContextInit() takes
 * the no-server lock if there is one, then sessionDatabase() tries the database lent to this
 * thread before it turns to daemonDatabase() or clientDatabase(). The daemon loads its database
 * once, as a writer. A client fetches snapshots on a serial queue, and a notification watch drops
 * them when they go stale.
 */
#include <quodra/Base/CrashMessage.h>
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Database/Session/ServerStore.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/Process/CurrentProcess.h>

namespace quodra {
namespace {

using SharedDatabase = std::shared_ptr<QDDatabase>;

constexpr Seconds kFailureMessageLifetime{2};

// A count and not a flag, so that a nested call that returns does not end the mark of the outer
// one.
thread_local unsigned initializationDepth = 0;

// Fetching and dropping a snapshot both run here, so that they never interleave.
const Queue& contextInitQueue() {
  static const auto& queue = *new Queue(Queue::serial("_QDContextInitClient queue"));
  return queue;
}

// Null both when no database is kept for the user and when the kept one is stale.
SharedDatabase freshSessionDatabase(uid_t user) {
  const auto db = _QDCopyLocalDatabase(user);
  return db && !_QDDatabaseNeedsUpdate(**db) ? *db : nullptr;
}

// Staleness is noticed without this. It gives the memory of a stale snapshot back in a client that asks nothing more.
void dropSnapshotAtNextChange(uid_t user) {
  static const auto& queue = *new Queue(Queue::serial("com.zorvel.quodra.dbnotifications"));
  static auto& watch = *new NotificationWatch;
  constexpr std::string_view kName = _QDDefaults::databaseUpdateNotificationName();
  queue.sync([=] {
    // One watch is enough for the process. It is touched only on this queue, which therefore takes
    // the place of a lock.
    if (watch.isValid()) return;
    watch = NotificationWatch(kName, queue, [=] {
      QD_LOG_DEBUG(kDefaultLog, "notification watch (%s) fired with token %d", kName, watch.token());
      watch.cancel();
      // Asynchronous, because fetchSnapshot() runs on that queue and may be waiting for this one;
      // waiting in return would deadlock. If a new snapshot has been fetched by the time the block
      // runs, it is kept and watched instead.
      contextInitQueue().async(
          [user] { freshSessionDatabase(user) ? dropSnapshotAtNextChange(user) : dropLocalDatabase(user); });
    });
  });
}

Result<SharedDatabase> fetchSnapshot(uid_t user) {
  // Taken first: a change that overtakes the fetch must leave the snapshot stale.
  const std::optional<uint64_t> stamp = currentDatabaseChangeStamp();
  ServerStore fetched = QD_TRY(_QDCopyServerStore());
  SharedDatabase db = QD_TRY(_QDDatabaseCreate(std::move(fetched.node), user, std::move(fetched.store)));
  // If the stamp was 7 and a change made it 8 during the fetch, the snapshot is marked 7 and
  // counts as stale, even if it already holds that change. The cost is one more fetch, not a
  // missed change.
  db->impl().changeStamp = stamp;
  _QDSetLocalDatabase(db);
  dropSnapshotAtNextChange(user);
  QD_LOG_DEBUG(kDefaultLog, "Client database updated - seq#: %llu", _QDDatabaseGetSequenceNumber(*db));
  return db;
}

SharedDatabase clientDatabase(uid_t user) {
  SharedDatabase db = contextInitQueue().sync([&] {
    // Checked on the queue, so threads that waited while another fetched share its snapshot.
    if (SharedDatabase fresh = freshSessionDatabase(user)) return fresh;
    if (!isDaemonClient()) return SharedDatabase();
    // Dropped before the fetch, so a failure leaves no stale snapshot behind. Contexts that still
    // use the old one keep it alive.
    dropLocalDatabase(user);
    return fetchSnapshot(user).value_or(nullptr);
  });
  if (!db) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: Failed to initialize client context with error %d", Status::NoValue);
  } else if (isDaemonClient()) {
    // The next context on this thread can then skip the queue, for as long as the snapshot is
    // fresh.
    lendDatabaseToThisThread(db);
  }
  return db;
}

SharedDatabase daemonDatabase(uid_t user) {
  if (auto db = _QDCopyLocalDatabase(user)) return std::move(*db);
  return asDatabaseWriter([&] {
    // Looked up again, since another thread may have loaded it while this one waited for its turn
    // as a writer.
    if (auto db = _QDCopyLocalDatabase(user)) return std::move(*db);
    SharedDatabase loaded = _QDDatabaseCreateFromPersistentStore(Clean::Yes).value_or(nullptr);
    if (loaded) _QDSetLocalDatabase(loaded);
    return loaded;
  });
}

// Null when there is none to be had.
SharedDatabase sessionDatabase() {
  if (SharedDatabase lent = databaseLentToThisThread(); lent && !_QDDatabaseNeedsUpdate(*lent)) return lent;

  ++initializationDepth;
  const ScopeExit leave([] { --initializationDepth; });
  complainIfMayNotMapDatabase();
  const uid_t user = effectiveUserID();
  SharedDatabase db = _QDDefaults::sharedInstance().isServer() ? daemonDatabase(user) : clientDatabase(user);
  if (!db) {
    // If the caller crashes over the failure, the report can say why. The message is cleared after
    // two seconds, so that a later crash does not carry it.
    _QDSetCrashMessage(format("_QDContextInit() failed with error %li", Status::NoValue));
    _QDClearCrashMessageAfterDelay(kFailureMessageLifetime);
  }
  return db;
}

}  // namespace

Result<QDContext> _QDContextInit() {
  // Before the database is chosen, since another thread may be about to replace it.
  std::unique_lock<std::recursive_mutex> lock;
  if (std::recursive_mutex* mutex = _QDDatabaseGetNoServerLock()) lock = std::unique_lock(*mutex);

  QDContext context(sessionDatabase());
  if (!context._db) return fail(Status::NoValue);
  // Held until the context is gone. On the failure above, the lock is released on return instead.
  context._noServerLock = std::move(lock);
  context._followsSession = true;
  return context;
}

Result<QDContext> _QDContextInitWithPath(const std::string& path) {
  const FSNode node = QD_TRY(FSNode::createWithFileSystemRepresentation(path));
  return QDContext(QD_TRY(openStoreFile(node, 0)));
}

Result<> _QDContextUpdate(QDContext& context, bool force) {
  if (!context._followsSession) return {};
  // Only a client can be forced. Elsewhere the flag has no effect and staleness alone decides.
  if (force && isDaemonClient()) {
    QD_TRY(_QDContextInvalidate());
  } else if (!_QDDatabaseNeedsUpdate(context.db())) {
    return {};
  }
  SharedDatabase current = sessionDatabase();
  if (!current) return fail(Status::NoValue);
  context._db = std::move(current);
  return {};
}

Result<> _QDContextInvalidate() {
  if (_QDDefaults::sharedInstance().isServer()) {
    QD_LOG_DEBUG(kDefaultLog, "_QDContextInvalidate is not implemented when running as the server.");
    return fail(Status::Unimplemented);
  }
  if (!isDaemonClient()) return {};
  const uid_t user = effectiveUserID();
  // Waits its turn behind a running fetch, so it must not be called from that queue itself.
  contextInitQueue().sync([&] { dropLocalDatabase(user); });
  QD_LOG_DEBUG(kDefaultLog, "Client database invalidated for uid: %llu", user);
  return {};
}

bool _QDContextIsCurrentThreadInitializing() { return initializationDepth != 0; }

}  // namespace quodra
