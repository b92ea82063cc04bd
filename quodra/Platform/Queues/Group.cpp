/*
 * Keeps a member count behind a mutex, shared by all copies of a handle. The leave that brings it
 * to zero wakes the waiters and submits the stored notifications.
 */
#include <condition_variable>
#include <mutex>
#include <vector>

#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Queues/Group.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {

struct Group::State {
  std::mutex mutex;
  std::condition_variable emptied;
  size_t members = 0;
  // Lets a waiter see that the group was empty even if members entered again before it woke.
  uint64_t timesEmptied = 0;
  std::vector<std::pair<Queue, Block>> toNotify;
};

Group::Group() : _state(std::make_shared<State>()) {}

void Group::enter() const {
  const std::lock_guard lock(_state->mutex);
  ++_state->members;
}

void Group::leave() const {
  const auto state = _state;  // A notified block may destroy this handle.
  const std::lock_guard lock(state->mutex);
  QD_ASSERT(state->members > 0, "A group was left more often than it was entered.");
  if (--state->members > 0) return;
  ++state->timesEmptied;
  state->emptied.notify_all();
  // The list is swapped for an empty one, so a block is submitted for one emptying only.
  for (auto& [queue, block] : std::exchange(state->toNotify, {})) queue.async(std::move(block));
}

void Group::async(const Queue& queue, Block block) const {
  enter();
  queue.async([group = *this, block = std::move(block)]() mutable {
    // The block is destroyed before the group is left, so what it captured is released by the time
    // waiters go on.
    std::exchange(block, nullptr)();
    group.leave();
  });
}

void Group::wait() const { (void)waitFor(kForever); }

bool Group::waitFor(Seconds timeout) const {
  std::unique_lock lock(_state->mutex);
  if (_state->members == 0) return true;
  const BlockingScope blocking;
  const uint64_t before = _state->timesEmptied;
  return _state->emptied.wait_until(lock, deadlineAfter(timeout), [&] { return _state->timesEmptied != before; });
}

void Group::notify(const Queue& queue, Block block) const {
  std::unique_lock lock(_state->mutex);
  // Checked under the lock, so the last leave cannot slip in before the block is stored.
  if (_state->members > 0) {
    _state->toNotify.emplace_back(queue, std::move(block));
    return;
  }
  lock.unlock();
  queue.async(std::move(block));
}

}  // namespace quodra
