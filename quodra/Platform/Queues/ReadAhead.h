// Reading that runs ahead of the thread that uses what was read. `read(i)` runs for each i below `count` on the worker
// pool, and the calling thread meanwhile hands `use(i, result)` the results in order, one at a time, as if it had read
// them itself. At most `window` results are being read or waiting at any moment, besides the one in the caller's hands,
// so a long run holds little memory and at most four threads read. `read` must be safe to call from
// any thread while `use` runs; both are called until `count` is reached, and the call returns when all have ended.
//
//   readAhead(paths.size(), 8, [&](size_t i) { return readFile(paths[i]); },
//             [&](size_t i, Result<Bytes>& bytes) { register(paths[i], bytes); });
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {

template <class Read, class Use>
void readAhead(size_t count, size_t window, Read&& read, Use&& use) {
  using Result = std::invoke_result_t<Read&, size_t>;
  // A block may still hold this when the caller has gone on, so it is shared.
  struct Slots {
    std::mutex mutex;
    std::condition_variable filled;
    std::vector<std::optional<Result>> results;  // Result i waits in slot i % size.
  };
  const auto slots = std::make_shared<Slots>();
  slots->results.resize(std::clamp<size_t>(window, 1, std::max<size_t>(count, 1)));
  const size_t width = slots->results.size();
  // One block reads a run of a quarter of the window, so that a worker is woken once for each run rather than for each
  // read, and the three runs after the one being taken are read side by side: a caller that takes results about as fast
  // as one thread reads them seldom waits.
  const size_t run = (width + 3) / 4;

  // A block calls `read` only before it fills its last slot, and the caller waits for every slot, so `read` outlives
  // the calls.
  const auto start = [&](size_t first, size_t end) {
    Queue::global().async([slots, &read, first, end] {
      for (size_t i = first; i < end; ++i) {
        std::optional<Result> result(read(i));
        const std::lock_guard lock(slots->mutex);
        slots->results[i % slots->results.size()].swap(result);
        slots->filled.notify_one();
      }
    });
  };
  for (size_t first = 0; first < std::min(count, width); first += run)
    start(first, std::min({first + run, width, count}));

  for (size_t i = 0; i < count; ++i) {
    std::optional<Result> result;
    {
      std::unique_lock lock(slots->mutex);
      std::optional<Result>& slot = slots->results[i % width];
      if (!slot) {
        const BlockingScope blocking;
        slots->filled.wait(lock, [&] { return slot.has_value(); });
      }
      result.swap(slot);
    }
    // A run's worth of slots is free again.
    if ((i + 1) % run == 0 && i + 1 - run + width < count) start(i + 1 - run + width, std::min(i + 1 + width, count));
    use(i, *result);
  }
}

}  // namespace quodra
