#include <algorithm>
#include <memory>
#include <vector>

#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Platform/Messages/Transaction.h>

namespace quodra {
namespace {

constexpr uint32_t kRunIsScheduled = 0x80;

struct CoalescedRun {
  const Queue queue;
  Block body;  // Only touched in a barrier of the queue. Empty once it has run.
};
using SharedRun = std::shared_ptr<CoalescedRun>;

std::mutex unfinishedMutex;

std::vector<SharedRun>& unfinishedRuns() {
  static auto& runs = *new std::vector<SharedRun>;
  return runs;
}

// In a barrier of the run's queue.
void runOnce(const SharedRun& run) {
  if (const Block body = std::exchange(run->body, {})) body();
  const std::lock_guard lock(unfinishedMutex);
  std::erase(unfinishedRuns(), run);
}

}  // namespace

bool _QDDispatchCoalescedAfterDelay(QDCoalescingFlag& flag, const Queue& queue, Seconds delay, Block block) {
  QD_ASSERT(block, "Invalid parameter not satisfying: %@", "inBlock != NULL");
  QD_ASSERT(std::isfinite(delay.count()), "Invalid parameter not satisfying: %@", "isfinite(inDelay)");
  if (flag.fetch_or(kRunIsScheduled) & kRunIsScheduled) return false;

  // The flag is cleared first: a change made while the block runs may be one that the block has not seen.
  Block body = [&flag, block = std::move(block), transaction = Transaction()] {
    flag &= ~kRunIsScheduled;
    block();
  };
  const auto run = std::make_shared<CoalescedRun>(CoalescedRun{queue, std::move(body)});
  {
    const std::lock_guard lock(unfinishedMutex);
    unfinishedRuns().push_back(run);
  }
  Queue::global(currentPriority()).after(delay, [run] { run->queue.asyncBarrier([run] { runOnce(run); }); });
  return true;
}

void finishCoalescedRuns() {
  std::unique_lock lock(unfinishedMutex);
  const std::vector<SharedRun> runs = unfinishedRuns();
  lock.unlock();
  for (const SharedRun& run : runs) run->queue.syncBarrier([&] { runOnce(run); });
}

}  // namespace quodra
