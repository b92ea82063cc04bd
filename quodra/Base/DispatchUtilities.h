// Small patterns on top of the work queues: a coalesced run, a bounded wait, a lazy slot. Any thread may use them.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/Semaphore.h>

namespace quodra {

// Starts as 0, and must outlive the run that it stands for.
using QDCoalescingFlag = std::atomic<uint32_t>;

// Runs the block as a barrier on the queue after the delay, holding a keep-alive transaction until it has run. A
// request made before the block starts joins that run and answers false; one made while it runs schedules another.
bool _QDDispatchCoalescedAfterDelay(QDCoalescingFlag& flag, const Queue& queue, Seconds delay, Block block);

// For a process that is about to exit: runs the blocks that are waiting for their delay now, and waits for those that
// have started. Call it from none of their queues.
void finishCoalescedRuns();

// What a bounded wait came to. It keeps the first completion that gave a result or an error. Copies share it.
template <class T>
class _QDDispatchWithTimeoutResult {
 public:
  // The work's completion handler. Any thread may call it, however late and however often.
  void operator()(std::optional<T> result, std::optional<Error> error = std::nullopt) const {
    const std::lock_guard lock(_state->mutex);
    if (!_state->result && !_state->error) {
      _state->result = std::move(result);
      _state->error = std::move(error);
    }
    if (!std::exchange(_state->isCompleted, true)) _state->completion.signal();
  }

  std::optional<T> result() const {
    const std::lock_guard lock(_state->mutex);
    return _state->result;
  }

  std::optional<Error> error() const {
    const std::lock_guard lock(_state->mutex);
    return _state->error;
  }

  void waitFor(Seconds timeout) const {
    if (!_state->completion.waitFor(timeout)) (*this)(std::nullopt, makeError(Errno::TimedOut));
  }

 private:
  struct State {
    std::mutex mutex;
    Semaphore completion;
    bool isCompleted = false;
    std::optional<T> result;
    std::optional<Error> error;
  };
  std::shared_ptr<State> _state = std::make_shared<State>();
};

template <class T>
using _QDDispatchWithTimeoutCompletion = std::function<void(std::optional<T> result, std::optional<Error> error)>;

template <class T>
using _QDDispatchWithTimeoutWorkBlock = UniqueFunction<void(_QDDispatchWithTimeoutCompletion<T>)>;

// Starts the work on the queue, or without one on this thread, and waits for it to call its completion handler. When
// the time runs out first, the error is Errno::TimedOut; the work goes on, so it must own what it captures.
template <class T>
_QDDispatchWithTimeoutResult<T> _QDDispatchWithTimeout(Seconds timeout, const std::optional<Queue>& queue,
                                                       _QDDispatchWithTimeoutWorkBlock<T> workBlock) {
  QD_ASSERT(std::isfinite(timeout.count()) && timeout.count() > 0, "Invalid parameter not satisfying: %@",
            "isfinite(timeout) && timeout > 0");
  QD_ASSERT(workBlock, "Invalid parameter not satisfying: %@", "workBlock != nil");
  const _QDDispatchWithTimeoutResult<T> outcome;
  if (queue) {
    queue->async([outcome, workBlock = std::move(workBlock)] { workBlock(outcome); });
  } else {
    workBlock(outcome);
  }
  outcome.waitFor(timeout);
  return outcome;
}

// Of any number of racing calls, one cancels the watch; the others answer NotifyStatus::InvalidToken.
inline NotifyStatus _QDNotifyCancelAtomic(NotificationWatch& watch) { return watch.cancel(); }

// Reads a slot that a concurrent queue guards: a std::optional or a shared pointer. An empty one is filled by the
// generator, inside a barrier; with nullptr for a generator it is only read.
template <class Slot, class _QDLazyLoadGenerator>
Slot _QDLazyLoadObject(Slot& slot, const Queue& queue, [[maybe_unused]] _QDLazyLoadGenerator&& generator) {
  Slot object = queue.sync([&] { return slot; });
  if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<_QDLazyLoadGenerator>>) {
    if (object) return object;
    queue.syncBarrier([&] {
      if (!slot) slot = generator();
      object = slot;
    });
  }
  return object;
}

// The same for an entry of a map. The generator answers, and so does this, either a shared pointer, which the map
// holds as it is, or a std::optional of what the map holds. An empty answer is not stored.
template <class Map, class _QDLazyLoadGenerator>
auto _QDLazyLoadObjectForKey(Map& dictionary, const typename Map::key_type& key, const Queue& queue,
                             [[maybe_unused]] _QDLazyLoadGenerator&& generator) {
  using Entry = typename Map::mapped_type;
  constexpr bool kIsPointer = requires { typename Entry::element_type; };
  using Object = std::conditional_t<kIsPointer, Entry, std::optional<Entry>>;
  const auto find = [&] {
    const auto entry = dictionary.find(key);
    return entry == dictionary.end() ? Object() : Object(entry->second);
  };

  Object object = queue.sync(find);
  if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<_QDLazyLoadGenerator>>) {
    if (object) return object;
    queue.syncBarrier([&] {
      if ((object = find()) || !(object = generator())) return;
      if constexpr (kIsPointer) {
        dictionary.insert_or_assign(key, object);
      } else {
        dictionary.insert_or_assign(key, *object);
      }
    });
  }
  return object;
}

}  // namespace quodra
