// The queues on which the daemon installs and uninstalls. A few operations run at once; those for one bundle identifier
// run one after another, in the order of their submission. Any thread may submit.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/Semaphore.h>

namespace quodra {

// It must outlive its operations.
class _QDConcurrentQueuesList {
 public:
  explicit _QDConcurrentQueuesList(size_t width);

  static _QDConcurrentQueuesList& shared();

  // Waits until fewer than `width` operations are unfinished, submits this one and returns.
  void run(const std::string& identifier, Block operation);

  // For an operation that submits another, and would wait for itself in run(). It never waits.
  void runAsFollowUp(const std::string& identifier, Block operation);

 private:
  struct Slot {
    Queue queue;
    std::multiset<std::string> identifiers{};  // One for each unfinished operation.
  };

  void submit(const std::string& identifier, Block operation, Block whenFinished);
  Slot& slotForIdentifier(const std::string& identifier);

  const Semaphore _permits;
  std::mutex _mutex;
  std::vector<Slot> _slots;
};

// Operations without an identifier share the empty one.
inline void _QDRunConcurrentOperation(const std::string& identifier, Block operation) {
  _QDConcurrentQueuesList::shared().run(identifier, std::move(operation));
}

}  // namespace quodra
