// The threads behind the work queues. About one runs per processor; more are started while work waits and the
// others are blocked. Idle workers beyond two leave after a short while, and then the idle pool has no timer and never
// wakes. Any thread may use it.
#pragma once

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Queues/Priority.h>

namespace quodra {

// Wrap a wait that may be long in one of these, and the pool replaces the calling worker at once. Without it the pool
// finds out by itself, a few milliseconds later. Does nothing on other threads.
class QD_EXPORT BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  bool _counted;
};

// Starts a detached thread. The name is cut to the 15 bytes that the kernel keeps. False when the system has no
// thread to give.
[[nodiscard]] QD_EXPORT bool startThread(const char* name, Block body);

// Lends the calling thread, which belongs to no pool and is about to be free, to the first block handed off (below)
// that a queue can start at once: that block is held here and runs on this thread when the loan ends, so that nothing
// wakes a worker for it. Once the loan is taken the thread should do no more than it must. A loan inside a loan lends
// nothing.
//
//   {
//     const ThreadLoan loan;
//     deliverWhatWasRead();  // which may hand a block off to a queue
//   }                        // and it runs here
class QD_EXPORT ThreadLoan {
 public:
  ThreadLoan();
  ~ThreadLoan();
  ThreadLoan(const ThreadLoan&) = delete;
  ThreadLoan& operator=(const ThreadLoan&) = delete;

  // Whether the calling thread is lent and holds a block already.
  static bool isTaken();

 private:
  friend QD_EXPORT void submitToWorkerPool(Priority, Block);
  bool _isLent;
  Block _block;
};

// Around the last thing that a caller does before it returns: submitting a block to a queue. If the queue starts that
// block at once, a lent thread may take it. Blocks submitted elsewhere never take a loan, since the lent thread may go
// on to wait for them.
//
//   { const HandOff handOff; queue.async(std::move(block)); }
class QD_EXPORT HandOff {
 public:
  HandOff();
  ~HandOff();
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

 private:
  bool _wasHandingOff;
};

// For the queues: runs the block on a worker, or on the calling thread if it is lent and the block is handed off.
QD_EXPORT void submitToWorkerPool(Priority priority, Block block);

// For the queues: the calling worker is about to finish its block, so the next one submitted need not wake another.
QD_EXPORT void noteWorkerIsFinishing();

}  // namespace quodra
