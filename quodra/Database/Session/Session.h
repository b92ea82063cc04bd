// A session holds one user's current database. Any thread may use these.
#pragma once

#include <quodra/Database/QDDatabase.h>
#include <quodra/Database/Session/SessionStatus.h>
#include <quodra/Platform/Core/Flags.h>

namespace quodra {

// NoValue when the user's session has no database.
Result<std::shared_ptr<QDDatabase>> _QDCopyLocalDatabase(uid_t user);
// Makes `db` the database of its user's session. Open contexts keep the one that they have.
void _QDSetLocalDatabase(std::shared_ptr<QDDatabase> db);
void dropLocalDatabase(uid_t user);

// Of the effective user's session.
Flags<SessionStatus> _QDGetSessionStatus();
void _QDSetSeedingInProgress(bool inProgress);
bool isSeedingInProgress();

// The database last lent to the calling thread, unless a session has changed since. Threads that use only these share
// neither a lock nor a reference count.
std::shared_ptr<QDDatabase> databaseLentToThisThread();
void lendDatabaseToThisThread(const std::shared_ptr<QDDatabase>& db);

}  // namespace quodra
