// Repairing the database from the installer's records, after a change that did not reach the disk.
#pragma once

namespace quodra {

// Not on the access queue. Registers what is missing or stale, unregisters the applications that the installer no
// longer knows, and saves. At start-up the services wait for it, as for seeding.
void _QDServer_SyncWithStowline();

}  // namespace quodra
