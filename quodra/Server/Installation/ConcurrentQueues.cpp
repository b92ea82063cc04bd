/*
 * Spreads operations over a fixed set of serial queues, so that those with the same identifier
 * meet on one queue while others run side by side. run() first takes a permit; submit() then picks
 * a queue, records the identifier there and enqueues the block that later undoes both.
 */
#include <random>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Platform/Values/Value.h>
#include <quodra/Server/Installation/ConcurrentQueues.h>

namespace quodra {

_QDConcurrentQueuesList::_QDConcurrentQueuesList(size_t width) : _permits(width) {
  // The list must not grow after this, as queued blocks hold references to its slots.
  for (size_t i = 0; i < width; ++i) _slots.push_back({Queue::serial(format("com.zorvel.quodra.installqueue.%d", i))});
}

_QDConcurrentQueuesList& _QDConcurrentQueuesList::shared() {
  static auto& queues = *new _QDConcurrentQueuesList(_QDDefaults::concurrentInstallOperations());
  return queues;
}

void _QDConcurrentQueuesList::run(const std::string& identifier, Block operation) {
  // Waits without the mutex, which running operations need in order to finish and give their
  // permits back.
  _permits.wait();
  submit(identifier, std::move(operation), [permits = _permits] { permits.signal(); });
}

void _QDConcurrentQueuesList::runAsFollowUp(const std::string& identifier, Block operation) {
  submit(identifier, std::move(operation), [] {});
}

// One hold of the mutex, or two operations for one identifier could each find an idle queue.
void _QDConcurrentQueuesList::submit(const std::string& identifier, Block operation, Block whenFinished) {
  const std::lock_guard lock(_mutex);
  Slot& slot = slotForIdentifier(identifier);
  const auto entry = slot.identifiers.insert(identifier);
  slot.queue.async([this, &slot, entry, operation = std::move(operation), whenFinished = std::move(whenFinished)] {
    operation();
    {
      const std::lock_guard relock(_mutex);
      // Erases by iterator to remove this operation's entry alone; erasing by name would also drop
      // those still waiting.
      slot.identifiers.erase(entry);
    }
    // The permit is returned after the slot is cleared, so without follow-ups whoever gets it
    // finds an idle slot: with width 3, at most two others are recorded.
    whenFinished();
  });
}

_QDConcurrentQueuesList::Slot& _QDConcurrentQueuesList::slotForIdentifier(const std::string& identifier) {
  Slot* idle = nullptr;
  for (Slot& slot : _slots) {
    QD_LOG_DEBUG(kInstallationLog, "Checking identifier at index %@ %@", &slot - _slots.data(),
                 slot.identifiers.empty() ? Value("kQDNotInUse") : Value::arrayOf(slot.identifiers));
    if (slot.identifiers.contains(identifier)) return slot;
    // Only noted, since a later slot may already hold this identifier and must win.
    if (slot.identifiers.empty()) idle = &slot;
  }
  if (idle) return *idle;

  // Follow-ups hold no permit, so they can keep every queue busy.
  QD_LOG_ERROR(kInstallationLog, "Error finding queue to execute install operation on, picking one at random");
  return _slots[std::random_device()() % _slots.size()];
}

}  // namespace quodra
