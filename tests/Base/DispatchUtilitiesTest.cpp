#include <gtest/gtest.h>

#include <map>

#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Queues/Group.h>

namespace quodra {
namespace {

using namespace std::chrono_literals;

TEST(DispatchUtilities, RequestsJoinAPendingRunButNotOneThatHasStarted) {
  const auto queue = Queue::concurrent("queue");
  QDCoalescingFlag flag = 0x101;
  std::string log;
  queue.sync([&] {
    EXPECT_TRUE(_QDDispatchCoalescedAfterDelay(flag, queue, 1ms, [&] {
      log += queue.isCurrentBarrier() ? "first" : "no barrier";
      EXPECT_TRUE(_QDDispatchCoalescedAfterDelay(flag, queue, 1ms, [&] { log += " again"; }));
    }));
    EXPECT_FALSE(_QDDispatchCoalescedAfterDelay(flag, queue, 1ms, [&] { log += " joined"; }));
    EXPECT_EQ(flag, 0x181u);
    EXPECT_EQ(Transaction::openCount(), 1u);
  });
  ASSERT_TRUE(Transaction::waitUntilAllClosed(20s));
  EXPECT_EQ(queue.sync([&] { return log; }), "first again");
  EXPECT_EQ(flag, 0x101u);
}

TEST(DispatchUtilities, ABoundedWaitKeepsTheFirstAnswerThatSaysSomething) {
  _QDDispatchWithTimeoutCompletion<int> late;
  const auto timedOut = _QDDispatchWithTimeout<int>(1ms, std::nullopt, [&](auto complete) { late = complete; });
  late(1, std::nullopt);
  EXPECT_EQ(timedOut.result(), std::nullopt);
  EXPECT_EQ(timedOut.error(), makeError(Errno::TimedOut));

  const auto queue = Queue::serial("queue");
  const auto empty = _QDDispatchWithTimeout<int>(20s, queue, [&](auto complete) {
    EXPECT_TRUE(queue.isCurrent());
    late = complete;
    complete(std::nullopt, std::nullopt);
  });
  late(2, std::nullopt);
  late(3, makeError(Errno::IO));
  EXPECT_EQ(empty.result(), 2);
  EXPECT_EQ(empty.error(), std::nullopt);
}

TEST(DispatchUtilities, AWatchIsCancelledOnce) {
  NotificationWatch watch("name", Queue::global(), [] {});
  EXPECT_EQ(_QDNotifyCancelAtomic(watch), NotifyStatus::OK);
  EXPECT_EQ(watch.token(), -1);
  EXPECT_EQ(_QDNotifyCancelAtomic(watch), NotifyStatus::InvalidToken);
}

TEST(DispatchUtilities, GeneratorsRunOncePerEmptySlotAndNothingIsNotStored) {
  const auto queue = Queue::concurrent("queue");
  std::optional<int> slot;
  std::map<int, int> values;
  std::map<int, std::shared_ptr<int>> pointers;
  EXPECT_EQ(_QDLazyLoadObject(slot, queue, nullptr), std::nullopt);
  EXPECT_EQ(_QDLazyLoadObjectForKey(values, 1, queue, [] { return std::nullopt; }), std::nullopt);
  EXPECT_EQ(_QDLazyLoadObjectForKey(pointers, 1, queue, [] { return nullptr; }), nullptr);
  EXPECT_TRUE(values.empty() && pointers.empty());

  int runs = 0;
  const Group group;
  for (int i = 0; i < 16; ++i) {
    group.async(Queue::global(), [&] {
      EXPECT_EQ(_QDLazyLoadObject(slot, queue, [&] { return ++runs; }), 1);
      EXPECT_EQ(_QDLazyLoadObjectForKey(values, 1, queue, [&] { return ++runs; }), 2);
      EXPECT_EQ(*_QDLazyLoadObjectForKey(pointers, 1, queue, [&] { return std::make_shared<int>(++runs); }), 3);
    });
  }
  group.wait();
  EXPECT_EQ(_QDLazyLoadObjectForKey(values, 1, queue, nullptr), 2);
}

}  // namespace
}  // namespace quodra
