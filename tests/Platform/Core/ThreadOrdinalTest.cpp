#include <algorithm>
#include <latch>
#include <set>
#include <thread>

#include <quodra/Platform/Core/ThreadOrdinal.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

constexpr int kThreads = 20;

TEST(ThreadOrdinal, LiveThreadsHaveDifferentOnesAndTheirsAreTakenAgain) {
  std::vector<size_t> ordinals(kThreads);
  std::latch allAsked(kThreads);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      ordinals[thread] = threadOrdinal();
      allAsked.arrive_and_wait();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::set(ordinals.begin(), ordinals.end()).size(), size_t{kThreads});

  size_t later = 0;
  std::thread([&] { later = threadOrdinal(); }).join();
  EXPECT_LE(later, *std::max_element(ordinals.begin(), ordinals.end()));
}

}  // namespace
}  // namespace quodra
