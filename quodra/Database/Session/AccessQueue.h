// Who may touch the database when.
//
// In the daemon readers are plain blocks of the access queue and writers its barriers; the store checks that. A
// client's snapshot never changes and needs no care. A process without a daemon holds the no-server lock for as long
// as a context is open.
#pragma once

#include <mutex>

#include <quodra/Platform/Queues/Group.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

// All three are null outside the daemon.
const Queue* _QDDatabaseGetAccessQueue();
// The services wait for this group before they answer.
const Group* _QDDatabaseGetSeedingGroup();
const Group* _QDDatabaseGetInstallingGroup();

void _QDDatabaseEnterInstallingGroup();
void _QDDatabaseLeaveInstallingGroup();

// The serial queue on which the daemon reads bundles, so that the access queue never waits for a disk.
const Queue& _QDServer_GetIOQueue();

// Null in the daemon and in its clients.
std::recursive_mutex* _QDDatabaseGetNoServerLock();

// Whether this process leaves changes to a daemon.
bool isDaemonClient();

// Run `body` now, as a reader or as a writer, and return its result. Outside the daemon they just call it.
template <class Body>
decltype(auto) asDatabaseReader(Body&& body) {
  const Queue* queue = _QDDatabaseGetAccessQueue();
  return queue ? queue->sync(body) : body();
}

template <class Body>
decltype(auto) asDatabaseWriter(Body&& body) {
  const Queue* queue = _QDDatabaseGetAccessQueue();
  return queue ? queue->syncBarrier(body) : body();
}

// For a reader that finds something to change: in the daemon `block` runs later, as a writer that opens its own
// context; elsewhere it runs now.
void postDatabaseWriter(Block block);

}  // namespace quodra
