// A reader-writer lock for what many threads read at once and few write. A reader locks the one of sixteen mutexes that
// belongs to its thread, each on a cache line of its own, so that readers on different threads write nothing that
// another reads or writes; a writer locks all of them. Any thread may use it, as a std::shared_mutex, and like that it
// is not recursive.
#pragma once

#include <array>
#include <mutex>

#include <quodra/Platform/Core/ThreadOrdinal.h>

namespace quodra {

class ReadMostlyMutex {
 public:
  void lock_shared() { mutexOfThisThread().lock(); }
  void unlock_shared() { mutexOfThisThread().unlock(); }

  // Always in the same order, so that two writers cannot each hold a part.
  void lock() {
    for (Stripe& stripe : _stripes) stripe.mutex.lock();
  }
  void unlock() {
    for (Stripe& stripe : _stripes) stripe.mutex.unlock();
  }

 private:
  struct alignas(64) Stripe {
    std::mutex mutex;
  };

  std::mutex& mutexOfThisThread() { return _stripes[threadOrdinal() % _stripes.size()].mutex; }

  std::array<Stripe, 16> _stripes;
};

}  // namespace quodra
