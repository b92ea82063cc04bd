// The serial queue of one connection. Unlike a work queue it can be lent a thread, so that whoever has just read a
// message also handles it. Any thread may use it, whatever locks it holds: only drain() runs or releases blocks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <quodra/Platform/Queues/Block.h>

namespace quodra::parlon {

class DeliveryQueue : public std::enable_shared_from_this<DeliveryQueue> {
 public:
  // The block runs on a worker, unless a thread has claimed the queue.
  void post(Block block);

  // True obliges the caller to drain(). False means that another thread is at it.
  [[nodiscard]] bool claim();
  void drain();

  // Waits until every block posted so far has run and been released. Inside a block it returns at once.
  void waitForPosted();

 private:
  std::mutex _mutex;
  std::condition_variable _progressed;
  std::deque<Block> _blocks;
  uint64_t _postedCount = 0;
  uint64_t _finishedCount = 0;
  bool _isClaimed = false;
  std::thread::id _drainer;
};

}  // namespace quodra::parlon
