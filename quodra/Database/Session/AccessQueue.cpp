/*
 * Decides how database work is scheduled in the three kinds of process. The daemon has a
 * concurrent access queue and two groups, a client has neither queue nor lock, and a process
 * without a daemon gets a recursive lock. The accessors return null where something does not
 * apply, and callers then run their work directly.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Messages/Transaction.h>

namespace quodra {
namespace {

struct DaemonCoordination {
  const Queue accessQueue = Queue::concurrent("com.zorvel.qdd.database");
  const Group seeding;
  const Group installing;
};

const DaemonCoordination& daemonCoordination() {
  // Never destroyed, so blocks still running at exit can use it.
  static const auto& coordination = *new DaemonCoordination;
  return coordination;
}

template <class Member>
const Member* inDaemon(const Member DaemonCoordination::*member) {
  // Tested before the coordination is touched, so other processes never create the queue.
  if (!_QDDefaults::sharedInstance().isServer()) return nullptr;
  return &(daemonCoordination().*member);
}

}  // namespace

const Queue* _QDDatabaseGetAccessQueue() { return inDaemon(&DaemonCoordination::accessQueue); }
const Group* _QDDatabaseGetSeedingGroup() { return inDaemon(&DaemonCoordination::seeding); }
const Group* _QDDatabaseGetInstallingGroup() { return inDaemon(&DaemonCoordination::installing); }

void _QDDatabaseEnterInstallingGroup() {
  if (const Group* group = _QDDatabaseGetInstallingGroup()) group->enter();
}

void _QDDatabaseLeaveInstallingGroup() {
  if (const Group* group = _QDDatabaseGetInstallingGroup()) group->leave();
}

const Queue& _QDServer_GetIOQueue() {
  static const auto& queue = *new Queue(Queue::serial("com.zorvel.qdd.registrationIO"));
  return queue;
}

std::recursive_mutex* _QDDatabaseGetNoServerLock() {
  // Recursive, so a thread with an open context can open another.
  if (isDaemonClient() || _QDDefaults::sharedInstance().isServer()) return nullptr;
  static auto& lock = *new std::recursive_mutex;
  return &lock;
}

bool isDaemonClient() { return _QDDefaults::sharedInstance().hasServer(); }

void postDatabaseWriter(Block block) {
  const Queue* queue = _QDDatabaseGetAccessQueue();
  if (!queue) return block();
  // The transaction belongs to the closure and so lasts until the block has run.
  queue->asyncBarrier([block = std::move(block), transaction = Transaction()] { block(); });
}

}  // namespace quodra
