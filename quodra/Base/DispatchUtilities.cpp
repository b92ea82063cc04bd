#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Platform/Messages/Transaction.h>

namespace quodra {
namespace {

constexpr uint32_t kRunIsScheduled = 0x80;

}  // namespace

bool _QDDispatchCoalescedAfterDelay(QDCoalescingFlag& flag, const Queue& queue, Seconds delay, Block block) {
  QD_ASSERT(block, "Invalid parameter not satisfying: %@", "inBlock != NULL");
  QD_ASSERT(std::isfinite(delay.count()), "Invalid parameter not satisfying: %@", "isfinite(inDelay)");
  if (flag.fetch_or(kRunIsScheduled) & kRunIsScheduled) return false;

  // The flag is cleared first: a change made while the block runs may be one that the block has not seen.
  Block run = [&flag, block = std::move(block), transaction = Transaction()] {
    flag &= ~kRunIsScheduled;
    block();
  };
  Queue::global(currentPriority()).after(delay, [queue, run = std::move(run)]() mutable {
    queue.asyncBarrier(std::move(run));
  });
  return true;
}

}  // namespace quodra
