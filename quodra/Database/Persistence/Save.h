// Writing the daemon's database to the store file. Most callers want SaveTimer.h.
#pragma once

#include <quodra/Database/QDDatabase.h>

namespace quodra {

// Whether this process keeps a store file: the daemon does, except in the simulator and the sync bubble.
bool processSavesDatabase();

// A reader. Replaces the store file with a complete new one, or fails. A store that does not validate is never saved.
// Afterwards the daemon goes over to the compacted image that it wrote, unless more changes have come first. A process
// that keeps no file only announces a change.
Result<> _QDDatabaseSave(const std::shared_ptr<QDDatabase>& db);

}  // namespace quodra
