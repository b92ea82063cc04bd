// Filling an empty database with all that the installer says is on the device. Seeding, rebuilding and synchronising
// take turns on the IO queue, and write one item in each barrier of the access queue.
#pragma once

#include <quodra/Database/QDDatabase.h>

namespace quodra {

// Not on the access queue. False when the installer's list was incomplete; an item that fails to register does not
// count. Clients are told of the changes once, at the end, so hold the seeding group around it.
bool _QDServer_QDEnumerateAndRegisterAllBundles();

// The rest are writers.

// Replaces the database by an empty one, and holds saves back until finishSeeding().
void beginSeeding();

// Marks the database as seeded and saves it. One that is not complete is seeded again at the next start.
void finishSeeding(bool isComplete);

// For a client that seeds the database itself. Returns whether the database said otherwise before.
bool _QDServer_SetDatabaseIsSeeded(bool seeded);

}  // namespace quodra
