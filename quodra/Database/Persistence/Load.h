// Where a database comes from: the store file, or nothing. In the daemon all of these are writers.
#pragma once

#include <quodra/Database/QDDatabase.h>

namespace quodra {

// Whether a database is made ready for use: its volumes looked up, the core types and the system's own applications
// registered.
enum class Clean : bool { No, Yes };

// The store file's database; an empty one when the file is missing, unusable, or crashed the last load.
Result<std::shared_ptr<QDDatabase>> _QDDatabaseCreateFromPersistentStore(Clean clean);
// The store file at `node`, opened as it is.
Result<std::shared_ptr<QDDatabase>> openStoreFile(const FSNode& node, uid_t user);
// A cleaned database that has no file and is never stale.
Result<std::shared_ptr<QDDatabase>> _QDDatabaseCreateCleanForTesting();

// Starts again from a cleaned, empty database; a client has the daemon do so. After a failure the old one stays.
Result<> _QDResetServer();

}  // namespace quodra
