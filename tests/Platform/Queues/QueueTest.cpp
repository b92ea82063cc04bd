/*
 * Tests the queues and what is built around them: owned blocks, groups, semaphores, thread loans,
 * reading ahead, the main run loop and the worker pool. Blocks record their order, thread or
 * priority in plain locals, and a later sync, barrier or join on the same queue makes those safe
 * to read. Latches and semaphores force the states that matter, such as all workers blocked at
 * once or a barrier under way. Waits that could hang are mostly given a limit of 20 seconds or
 * more. The last test mixes the operations at random from several workers.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <quodra/Platform/Queues/Group.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/ReadAhead.h>
#include <quodra/Platform/Queues/RunLoop.h>
#include <quodra/Platform/Queues/Semaphore.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {
namespace {

using namespace std::chrono_literals;

TEST(Block, OwnsMoveOnlyCapturesOfAnySize) {
  // Its use count tells how many closures are alive: one for the local, and one for each function
  // that holds a copy.
  const auto witness = std::make_shared<int>(1);
  UniqueFunction<int(std::unique_ptr<int>)> small = [witness](auto added) { return *witness + *added; };
  // A move-only capture, and an array of 64 integers to make the closure large.
  UniqueFunction<int(std::unique_ptr<int>)> large = [witness, own = std::make_unique<int>(10),
                                                     padding = std::array<int, 64>{5}](auto added) {
    return *own + padding[0] + *added;
  };
  EXPECT_EQ(small(std::make_unique<int>(2)), 3);
  // Destroys the small closure and takes over the large one, so the count falls from 3 to 2. The
  // next call gives 10 + 5 + 2 = 17.
  small = std::move(large);
  EXPECT_FALSE(large);
  EXPECT_EQ(witness.use_count(), 2);
  EXPECT_EQ(small(std::make_unique<int>(2)), 17);
  small = nullptr;
  EXPECT_EQ(witness.use_count(), 1);
}

TEST(Queue, SerialBlocksKeepTheirOrderAlsoThroughATarget) {
  const auto target = Queue::concurrent("target");
  for (const auto& queue : {Queue::serial("plain"), Queue::serial("targeted", target)}) {
    std::vector<int> order, expected(1000);
    std::iota(expected.begin(), expected.end(), 0);
    for (const int i : expected) {
      // The vector has no lock. Its order and its integrity both rest on the queue running one
      // block at a time.
      queue.async([&order, i] { order.push_back(i); });
      // Barriers on the target, mixed in at every hundredth block, must not reorder the queue that
      // runs through it.
      if (i % 100 == 0) target.asyncBarrier([] {});
    }
    // Lines up behind the 1000 blocks, so the copy is taken when they are done.
    EXPECT_EQ(queue.sync([&] { return order; }), expected);
  }
}

TEST(Queue, SyncRunsOnTheCallingThreadAndKnowsWhereItIs) {
  const auto root = Queue::concurrent("root");
  const auto child = Queue::serial("child", root);
  // In order: on root, as a barrier of root, on child, as a barrier of child.
  const auto where = [&] {
    return std::array{root.isCurrent(), root.isCurrentBarrier(), child.isCurrent(), child.isCurrentBarrier()};
  };
  EXPECT_EQ(child.sync([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
  EXPECT_EQ(where(), (std::array{false, false, false, false}));
  EXPECT_EQ(root.sync(where), (std::array{true, false, false, false}));
  EXPECT_EQ(root.syncBarrier(where), (std::array{true, true, false, false}));
  // A serial block counts as a barrier of its own queue, but on the concurrent target it is an
  // ordinary block.
  EXPECT_EQ(child.sync(where), (std::array{true, false, true, true}));
  // Goes from root to child and back to root as a barrier. Waiting for itself at the third step
  // would be a deadlock.
  EXPECT_EQ(root.syncBarrier([&] { return child.sync([&] { return root.syncBarrier(where); }); }),
            (std::array{true, true, true, true}));
}

TEST(Queue, ABarrierWaitsForEarlierBlocksAndHoldsUpLaterOnesButNotNestedOnes) {
  const auto queue = Queue::concurrent("queue");
  const auto child = Queue::serial("child", queue);
  std::vector<std::string> order;
  // This block occupies the queue, so the barrier submitted in it cannot start before it returns.
  // The nested calls have to pass that waiting barrier, since the outer block is waiting for them.
  queue.sync([&] {
    queue.asyncBarrier([&] { order.push_back("barrier"); });
    child.async([&] { order.push_back("later"); });
    queue.sync([&] { order.push_back("nested"); });
    child.sync([&] { order.push_back("nested in child"); });
    queue.syncBarrier([&] { order.push_back("upgraded"); });
  });
  // Waits for the barrier and the later block, which are still outstanding when the outer sync
  // returns.
  queue.syncBarrier([] {});
  EXPECT_EQ(order, (std::vector<std::string>{"nested", "nested in child", "upgraded", "barrier", "later"}));
}

TEST(Queue, ThePoolGrowsWhenWorkersBlockAndSleepsWhenIdle) {
  const int blocks = 4 * static_cast<int>(std::thread::hardware_concurrency());
  std::latch allRunning(blocks);  // A wait that the pool is not told of.
  const Group group;
  // No block can end until all of them run at once, so the group empties only if the pool grows to
  // that many workers.
  for (int i = 0; i < blocks; ++i) group.async(Queue::global(), [&] { allRunning.arrive_and_wait(); });
  ASSERT_TRUE(group.waitFor(20s));

  const auto othersStaySilent = [] {
    const auto switchesOfOthers = [] {
      rusage process, thread;
      getrusage(RUSAGE_SELF, &process);
      getrusage(RUSAGE_THREAD, &thread);
      // Voluntary switches of the process without those of this thread. A worker that wakes and
      // goes back to sleep adds to them.
      return process.ru_nvcsw - thread.ru_nvcsw;
    };
    const long before = switchesOfOthers();
    (void)Semaphore().waitFor(50ms);
    return switchesOfOthers() == before;
  };
  // Workers may still be settling after the burst, so one silent stretch of 50 ms among up to 100
  // is enough.
  int attempts = 100;
  while (attempts > 0 && !othersStaySilent()) --attempts;
  EXPECT_GT(attempts, 0);
}

TEST(Queue, AfterABurstThePoolShrinksBackToAFewRestingWorkers) {
  // The pool's threads alone: a sanitizer's runtime starts threads of its own.
  const auto threadCount = [] {
    return std::count_if(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator(),
                         [](const std::filesystem::directory_entry& task) {
                           std::ifstream comm(task.path() / "comm");
                           std::string name;
                           // A thread may end between the listing and the opening of its file; the
                           // reading then fails and it is not counted.
                           return std::getline(comm, name) && name.starts_with("qd.");
                         });
  };
  // Earlier tests may have left workers behind, so the limits below are relative to this number.
  const auto before = threadCount();
  const int blocks = 4 * static_cast<int>(std::thread::hardware_concurrency());
  std::latch allRunning(blocks);
  const Group group;
  for (int i = 0; i < blocks; ++i) group.async(Queue::global(), [&] { allRunning.arrive_and_wait(); });
  ASSERT_TRUE(group.waitFor(20s));
  // Shows that the pool did grow, without which the shrinking below would prove nothing.
  ASSERT_GT(threadCount(), before + 2);

  // Two resting workers at the most, and a supervisor, may stay.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (threadCount() > before + 3 && std::chrono::steady_clock::now() < deadline) (void)Semaphore().waitFor(50ms);
  EXPECT_LE(threadCount(), before + 3);
  // And they still take work.
  const Group after;
  std::atomic<int> ran = 0;
  for (int i = 0; i < blocks; ++i) after.async(Queue::global(), [&] { ++ran; });
  ASSERT_TRUE(after.waitFor(20s));
  EXPECT_EQ(ran, blocks);
}

TEST(Queue, PriorityComesFromTheBlockThenTheQueueThenTheSubmitter) {
  const auto priorityOn = [](const Queue& queue, std::optional<Priority> given) {
    Priority seen{};
    // Submitted after the block on the same serial queue, so it returns once the block has written
    // its priority.
    queue.async([&] { seen = currentPriority(); }, given);
    return queue.sync([&] { return seen; });
  };
  // The queue is given no priority itself and takes Background from its target.
  const auto background = Queue::serial("background", Queue::global(Priority::Background));
  // Raises the submitting thread. It decides the last case alone, where neither the block nor the
  // queue has a priority.
  const PriorityScope scope(Priority::UserInitiated);
  EXPECT_EQ(priorityOn(background, Priority::UserInteractive), Priority::UserInteractive);
  EXPECT_EQ(priorityOn(background, std::nullopt), Priority::Background);
  EXPECT_EQ(priorityOn(Queue::serial("plain"), std::nullopt), Priority::UserInitiated);
}

TEST(Queue, TheMainQueueRunsOnTheMainRunLoop) {
  std::thread::id ranOn;
  Queue::global().async([&] {
    EXPECT_FALSE(Queue::main().isCurrent());
    // The block reaches the main queue through a serial queue and must still run on the main
    // thread.
    Queue::serial("on main", Queue::main()).async([&] {
      ranOn = std::this_thread::get_id();
      RunLoop::main().stop();
    });
  });
  // Blocks of the main queue need this loop to be running. The block stops it, and the limit turns
  // a lost block into a failure instead of a hang.
  EXPECT_EQ(RunLoop::runInMode(kRunLoopDefaultMode, 20s), RunLoop::Outcome::Stopped);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The HandOff lives just as long as this call, so blocks submitted with plain async elsewhere are
// not marked.
void handOff(const Queue& queue, Block block) {
  const HandOff handOff;
  queue.async(std::move(block));
}

TEST(Queue, ALentThreadRunsTheFirstBlockHandedOffThatCanStartWhenItsLoanEnds) {
  const auto queue = Queue::concurrent("queue");
  const Semaphore barrierEntered, barrierMayEnd, plainRan;
  std::thread::id lentThread, ranFirst, ranSecond, ranBehindBarrier;
  // A thread made for the test, since a worker of the pool cannot be lent, as the end of the test
  // shows.
  std::thread([&] {
    lentThread = std::this_thread::get_id();
    queue.asyncBarrier([&] {
      barrierEntered.signal();
      barrierMayEnd.wait();
    });
    // The barrier must hold the queue before the loan begins, so that the first block handed off
    // has to wait in line.
    barrierEntered.wait();
    {
      const ThreadLoan loan;
      // It waits in line behind the barrier, and whoever lets it in starts it.
      handOff(queue, [&] { ranBehindBarrier = std::this_thread::get_id(); });
      EXPECT_FALSE(ThreadLoan::isTaken());
      barrierMayEnd.signal();
      // Passes once the barrier has ended, so that the next block handed off can start at once.
      queue.sync([] {});
      // Nor is a block that was not handed off taken: the lent thread may still wait for it.
      queue.async([&] { plainRan.signal(); });
      EXPECT_FALSE(ThreadLoan::isTaken());
      EXPECT_TRUE(plainRan.waitFor(Seconds(20)));
      handOff(queue, [&] { ranFirst = std::this_thread::get_id(); });
      // One loan takes one block: ranFirst's is kept for this thread, and ranSecond's goes to the
      // pool.
      EXPECT_TRUE(ThreadLoan::isTaken());
      handOff(queue, [&] { ranSecond = std::this_thread::get_id(); });
      // The kept block has not run yet. It runs when the loan goes out of scope, which the check
      // after the block confirms.
      EXPECT_EQ(ranFirst, std::thread::id());
    }
    EXPECT_EQ(ranFirst, lentThread);
  }).join();
  // Waits for the blocks that went to the pool, so that their thread ids can be read.
  queue.syncBarrier([] {});
  EXPECT_NE(ranSecond, std::thread::id());
  EXPECT_NE(ranSecond, lentThread);
  EXPECT_NE(ranBehindBarrier, lentThread);

  // A worker of the pool is not lent.
  const Semaphore checked;
  Queue::global().async([&] {
    {
      const ThreadLoan loan;
      handOff(queue, [] {});
      EXPECT_FALSE(ThreadLoan::isTaken());
    }
    checked.signal();
  });
  checked.wait();
  queue.syncBarrier([] {});
}

// Reads end out of order on other threads, yet the caller gets each result once, in order, and no more than the
// window's worth of reads is under way or waiting beside the one in its hands.
TEST(ReadAhead, HandsOverInOrderOnTheCallingThreadAndStaysWithinItsWindow) {
  struct Case {
    size_t count;
    size_t window;
  };
  // No items at all, a window wider than the list, one much narrower, and a window of one.
  for (const Case c : {Case{0, 4}, Case{3, 8}, Case{40, 4}, Case{25, 1}}) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<size_t> started = 0;
    std::atomic<bool> readOnCaller = false;
    std::vector<size_t> used;
    readAhead(
        c.count, c.window,
        [&](size_t i) {
          started.fetch_add(1);
          if (std::this_thread::get_id() == caller) readOnCaller = true;
          // Makes reads finish out of order: items 0 to 4 sleep 0, 800, 600, 400 and 200
          // microseconds.
          std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 5 * 200));
          return std::make_unique<size_t>(i * i);
        },
        [&](size_t i, std::unique_ptr<size_t>& square) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          // With a window of 4, at most 5 reads may have started when item 0 is handed over.
          EXPECT_LE(started.load(), i + 1 + c.window) << i;  // Those that wait, and the one in hand.
          EXPECT_EQ(*square, i * i);
          used.push_back(i);
        });
    std::vector<size_t> expected(c.count);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(used, expected) << c.count << " in a window of " << c.window;
    EXPECT_EQ(started.load(), c.count);
    EXPECT_FALSE(readOnCaller);
  }
}

TEST(Group, WaitsAndNotifiesWhenEmpty) {
  const Group group;
  const Semaphore notified;
  EXPECT_TRUE(group.waitFor(0s));
  group.enter();
  // The group is not empty, so the notification is held back until the leave below.
  group.notify(Queue::global(), [notified] { notified.signal(); });
  EXPECT_FALSE(group.waitFor(1ms));
  EXPECT_FALSE(notified.waitFor(1ms));
  // The block's copy of the group acts on the same group as the one waited for here.
  Queue::global().async([group] { group.leave(); });
  group.wait();
  EXPECT_TRUE(notified.waitFor(20s));
  // The wait above used up the one signal, so a second notification would show here.
  EXPECT_FALSE(notified.waitFor(0s));
}

// The counters are plain integers, so that the thread sanitizer sees any lapse of exclusion.
TEST(Queue, SurvivesReadersBarriersNestingAndBlockedWorkers) {
  const auto root = Queue::concurrent("root");
  const auto child = Queue::serial("child", root);
  long first = 0, second = 0, onChild = 0;
  std::atomic<long> writes = 0, childBlocks = 0;
  const auto read = [&] { EXPECT_EQ(first, second); };
  // The yield between the two increments gives a reader that wrongly got in time to see them
  // differ.
  const auto write = [&] {
    ++first;
    std::this_thread::yield();
    ++second;
    ++writes;
  };
  // Runs on the serial child, which alone protects onChild, and enters root again from there, even
  // with a barrier waiting.
  const auto useChild = [&] {
    root.sync(read);
    ++onChild;
    ++childBlocks;
  };
  // Holds a worker until another one has run a block, so the pool must provide one even when many
  // are held like this.
  const auto waitForAnotherWorker = [] {
    const Semaphore done;
    Queue::global().async([done] { done.signal(); });
    done.wait();
  };
  // Beyond the plain forms, some enter the child from a block of root, repeat a barrier inside a
  // barrier, or turn an ordinary block into a barrier and then read.
  const std::function<void()> operations[] = {
      [&] { root.sync(read); },
      [&] { root.async(read); },
      [&] { root.syncBarrier(write); },
      [&] { root.asyncBarrier(write); },
      [&] { child.sync(useChild); },
      [&] { child.async(useChild); },
      [&] { root.async([&] { child.sync(useChild); }); },
      [&] { root.asyncBarrier([&] { child.sync([&] { root.syncBarrier(write); }); }); },
      [&] { root.async([&] { root.syncBarrier(write), read(); }); },
      [&] { root.async(waitForAnotherWorker); },
  };

  const Group group;
  for (unsigned seed = 0; seed < 8; ++seed) {
    group.async(Queue::global(), [&, seed] {
      // Each of the eight blocks has its own repeatable sequence of 1000 operations; how they
      // interleave still varies.
      std::minstd_rand random(seed + 1);
      for (int i = 0; i < 1000; ++i) operations[random() % std::size(operations)]();
    });
  }
  ASSERT_TRUE(group.waitFor(60s));
  // The group covers the submitting loops, not the blocks they left behind. This barrier waits for
  // those too, and a lost increment would then show as a difference from the atomic counts.
  root.syncBarrier([&] {
    EXPECT_EQ(first, writes);
    EXPECT_EQ(onChild, childBlocks);
  });
}

}  // namespace
}  // namespace quodra
