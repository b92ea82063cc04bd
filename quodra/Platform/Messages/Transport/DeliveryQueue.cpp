#include <quodra/Platform/Messages/Transport/DeliveryQueue.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra::parlon {

void DeliveryQueue::post(Block block) {
  const std::lock_guard lock(_mutex);
  _blocks.push_back(std::move(block));
  ++_postedCount;
  if (!std::exchange(_isClaimed, true)) Queue::global().async([self = shared_from_this()] { self->drain(); });
}

bool DeliveryQueue::claim() {
  const std::lock_guard lock(_mutex);
  return !std::exchange(_isClaimed, true);
}

// A lent thread stops at the block that took it, and leaves the rest to a worker: that block runs as soon as the
// deliveries let go of the thread, as it would have on a worker of its own.
void DeliveryQueue::drain() {
  std::unique_lock lock(_mutex);
  _drainer = std::this_thread::get_id();
  while (!_blocks.empty()) {
    Block block = std::move(_blocks.front());
    _blocks.pop_front();
    lock.unlock();
    block();
    block = nullptr;
    lock.lock();
    ++_finishedCount;
    _progressed.notify_all();
    if (ThreadLoan::isTaken()) break;
  }
  _drainer = {};
  if (_blocks.empty()) {
    _isClaimed = false;
  } else {
    Queue::global().async([self = shared_from_this()] { self->drain(); });
  }
}

void DeliveryQueue::waitForPosted() {
  const BlockingScope blocking;
  std::unique_lock lock(_mutex);
  if (_drainer == std::this_thread::get_id()) return;
  _progressed.wait(lock, [this, posted = _postedCount] { return _finishedCount >= posted; });
}

}  // namespace quodra::parlon
