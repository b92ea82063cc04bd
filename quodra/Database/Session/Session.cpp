/*
 * Keeps each user's current database in one process-wide table, and beside it a fixed set of loans
 * from which threads can take a reference without the table's lock. Setting or dropping a database
 * changes the table and empties the loans under that lock, and a loan is filled under it too, so a
 * loan never outlives the session entry it was made from. The status is put together from the same
 * table, as a database reader.
 */
#include <quodra/Database/Header.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Platform/Core/SeparateCount.h>
#include <quodra/Platform/Core/ThreadOrdinal.h>
#include <quodra/Platform/Notifications/MemoryPressure.h>
#include <quodra/Platform/Process/CurrentProcess.h>

namespace quodra {
namespace {

struct QDSession {
  std::shared_ptr<QDDatabase> database;
  bool seedingInProgress = false;
};

// A reference to a database with a count of its own, on a cache line of its own. Threads are spread over a few of
// these.
struct alignas(64) Loan {
  std::mutex mutex;
  std::shared_ptr<QDDatabase> database;
};

class Sessions {
 public:
  static Sessions& shared() {
    // Never destroyed, so threads still running while the process exits can go on using it.
    static auto& sessions = *new Sessions;
    return sessions;
  }

  template <class Body>
  auto with(uid_t user, Body body) {
    // The body runs with the lock held and must not call with() again, since the mutex is not
    // recursive. A user not seen before gets an empty session here.
    const std::lock_guard lock(_mutex);
    return body(_sessions[user]);
  }

  void replaceDatabase(uid_t user, std::shared_ptr<QDDatabase> db) {
    std::call_once(_watchingMemory, [this] {
      _memoryPressure = MemoryPressureSource(Queue::global(), [this](MemoryPressure) { clearLocalizedCaches(); });
    });
    with(user, [&](QDSession& session) {
      // The old database leaves through `db`, so the session's reference to it is given up only
      // after the table's lock has been released.
      session.database.swap(db);
      // A loan does not say whose database it holds, so a change for one user empties them all.
      for (Loan& loan : _loans) {
        const std::lock_guard lock(loan.mutex);
        loan.database.reset();
      }
    });
  }

  // Threads with ordinals 3 and 19 share loan 3, which is why a loan still needs its own mutex.
  Loan& loanOfThisThread() { return _loans[threadOrdinal() % _loans.size()]; }

 private:
  void clearLocalizedCaches() {
    const std::lock_guard lock(_mutex);
    for (const auto& [user, session] : _sessions) {
      if (session.database) _QDSchemaClearLocalizedCaches(*session.database);
    }
  }

  std::mutex _mutex;  // Taken before a loan's.
  std::unordered_map<uid_t, QDSession> _sessions;
  std::array<Loan, 16> _loans;
  std::once_flag _watchingMemory;
  MemoryPressureSource _memoryPressure;
};

}  // namespace

Result<std::shared_ptr<QDDatabase>> _QDCopyLocalDatabase(uid_t user) {
  auto db = Sessions::shared().with(user, [](const QDSession& session) { return session.database; });
  if (!db) return fail(Status::NoValue);
  return db;
}

void _QDSetLocalDatabase(std::shared_ptr<QDDatabase> db) {
  // Read before the move below, which leaves `db` empty. `db` must not be null.
  const uid_t user = _QDDatabaseGetUID(*db);
  Sessions::shared().replaceDatabase(user, std::move(db));
}

void dropLocalDatabase(uid_t user) { Sessions::shared().replaceDatabase(user, nullptr); }

Flags<SessionStatus> _QDGetSessionStatus() {
  return asDatabaseReader([] {
    Flags<SessionStatus> status = SessionStatus::Running;
    status.set(SessionStatus::SeedingInProgress, isSeedingInProgress());
    // Without a database neither seeding flag of a database is set. With a seeded one, while
    // seeding goes on, the result is 0x2 + 0x80 + 0x100 = 0x182.
    if (const auto db = _QDCopyLocalDatabase(effectiveUserID())) {
      status.set(SessionStatus::SeedingIncomplete, _QDDatabaseGetIsSeedingIncomplete(**db));
      status.set(SessionStatus::Seeded, _QDDatabaseGetIsSeeded(**db));
    }
    return status;
  });
}

void _QDSetSeedingInProgress(bool inProgress) {
  Sessions::shared().with(effectiveUserID(), [&](QDSession& session) { session.seedingInProgress = inProgress; });
}

bool isSeedingInProgress() {
  return Sessions::shared().with(effectiveUserID(), [](const QDSession& session) { return session.seedingInProgress; });
}

std::shared_ptr<QDDatabase> databaseLentToThisThread() {
  Loan& loan = Sessions::shared().loanOfThisThread();
  const std::lock_guard lock(loan.mutex);
  return loan.database;
}

void lendDatabaseToThisThread(const std::shared_ptr<QDDatabase>& db) {
  Sessions::shared().with(_QDDatabaseGetUID(*db), [&](const QDSession& session) {
    // The session may have changed since the caller got `db`. Lending the old one now would put it
    // back after the loans were emptied, and it would stay there until the next change.
    if (session.database != db) return;
    Loan& loan = Sessions::shared().loanOfThisThread();
    const std::lock_guard lock(loan.mutex);
    loan.database = separatelyCounted(db);
  });
}

}  // namespace quodra
