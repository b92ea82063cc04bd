#include <shared_mutex>
#include <thread>

#include <quodra/Platform/Core/ReadMostlyMutex.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

constexpr int kThreads = 20;  // more than the lock has mutexes

// Some readers share a mutex, and a writer keeps two numbers equal.
TEST(ReadMostlyMutex, AWriterExcludesTheReadersOfEveryThread) {
  ReadMostlyMutex mutex;
  long first = 0, second = 0;
  std::atomic<long> unequal = 0;
  std::vector<std::thread> readers;
  for (int thread = 0; thread < kThreads; ++thread) {
    readers.emplace_back([&] {
      for (int read = 0; read < 2'000; ++read) {
        const std::shared_lock lock(mutex);
        unequal += first != second;
      }
    });
  }
  for (int write = 0; write < 2'000; ++write) {
    const std::lock_guard lock(mutex);
    ++first;
    ++second;
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(unequal, 0);
  EXPECT_EQ(first, 2'000);
}

}  // namespace
}  // namespace quodra
