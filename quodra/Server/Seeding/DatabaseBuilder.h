// How the daemon comes by its database when it starts.
#pragma once

namespace quodra {

// A writer. Loads the store file and keeps its database if that was seeded, in full, for the system that is running.
// Otherwise it starts seeding on the IO queue and returns true; the seeding group is then held until the new database
// is saved.
bool createAndSeedLocalDatabase();

}  // namespace quodra
