// Waiting until qdd has seeded the database, for what must not answer from a database that is still filling. Any thread
// may call it; it blocks the caller.
#pragma once

#include <quodra/Platform/Queues/Time.h>

namespace quodra {

// How long the wait lasts at most, once qdd has said that it is seeding.
inline constexpr Seconds kSeedingWaitLimit{60.0};

// Returns at once when the database is seeded. When qdd is seeding, it returns as soon as seeding ends, and at the
// latest after kSeedingWaitLimit; when it is not, after one more look a second later.
void blockWhileSeedingDatabase();

}  // namespace quodra
