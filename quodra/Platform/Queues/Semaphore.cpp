/*
 * Keeps the count under a mutex: a signal adds one and wakes one waiter, and each wait that
 * succeeds takes one away, so a signal sent before anyone waits is not lost.
 */
#include <condition_variable>
#include <mutex>

#include <quodra/Platform/Queues/Semaphore.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {

struct Semaphore::State {
  std::mutex mutex;
  std::condition_variable signalled;
  size_t count = 0;
};

Semaphore::Semaphore(size_t count) : _state(std::make_shared<State>()) { _state->count = count; }

void Semaphore::signal() const {
  const std::lock_guard lock(_state->mutex);
  ++_state->count;
  _state->signalled.notify_one();
}

void Semaphore::wait() const { (void)waitFor(kForever); }

bool Semaphore::waitFor(Seconds timeout) const {
  std::unique_lock lock(_state->mutex);
  if (_state->count == 0) {
    // Reached only when the wait must sleep, so taking a count that is there already never
    // troubles the pool.
    const BlockingScope blocking;
    if (!_state->signalled.wait_until(lock, deadlineAfter(timeout), [this] { return _state->count > 0; })) return false;
  }
  --_state->count;
  return true;
}

}  // namespace quodra
