#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <quodra/Platform/Core/ReadOnce.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

constexpr int kAskers = 8;

struct Askers {
  ReadOnce<std::string> value;
  std::atomic<int> reads = 0;
  std::atomic<int> asking = 0;
  std::atomic<int> answered = 0;
  std::atomic<int> wrong = 0;
};

// The first thread reads while the others ask, so they wait for it; each must be woken, with the value read once.
TEST(ReadOnce, ThoseWhoAskWhileItIsReadWaitForThatRead) {
  const auto askers = std::make_shared<Askers>();
  const auto read = [askers] {
    ++askers->reads;
    (void)eventually([&] { return askers->asking == kAskers; });
    return std::string("the value");
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kAskers; ++i) {
    threads.emplace_back([askers, read] {
      ++askers->asking;
      askers->wrong += askers->value.get(read) != "the value";
      ++askers->answered;
    });
  }
  const bool allAnswered = eventually([&] { return askers->answered == kAskers; });
  EXPECT_TRUE(allAnswered);
  EXPECT_EQ(askers->reads, 1);
  EXPECT_EQ(askers->wrong, 0);
  // A thread that was never woken is left behind rather than hanging the run.
  for (std::thread& thread : threads) allAnswered ? thread.join() : thread.detach();
}

// A read may need another value that is read once, as a bundle's preferred localizations need its localizations.
TEST(ReadOnce, AReadMayAskForAnotherAndLaterAsksReadNothing) {
  ReadOnce<int> inner;
  ReadOnce<int> outer;
  int reads = 0;
  const auto readOuter = [&] { return ++reads, inner.get([&] { return ++reads, 20; }) + 1; };
  EXPECT_EQ(outer.get(readOuter), 21);
  EXPECT_EQ(outer.get(readOuter), 21);
  EXPECT_EQ(inner.get([] { return 0; }), 20);
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace quodra::test
