/*
 * Keeps one count of open transactions for the whole process, under a mutex: constructing one or
 * copying an open one raises it, closing lowers it, and reaching zero wakes the waiters.
 */
#include <condition_variable>
#include <mutex>

#include <quodra/Platform/Messages/Transaction.h>

namespace quodra {
namespace {

struct Ledger {
  std::mutex mutex;
  std::condition_variable emptied;
  size_t openCount = 0;
};

Ledger& ledger() {
  // Never destroyed, so a transaction closed while statics are torn down still finds its mutex.
  static auto& ledger = *new Ledger;
  return ledger;
}

void countOneMore() {
  const std::lock_guard lock(ledger().mutex);
  ++ledger().openCount;
}

}  // namespace

Transaction::Transaction() { countOneMore(); }

Transaction::Transaction(const Transaction& other) : _isOpen(other._isOpen) {
  if (_isOpen) countOneMore();
}

void Transaction::close() {
  // Counts down once: the destructor closes again after an explicit close, and a moved-from
  // transaction is closed already.
  if (!std::exchange(_isOpen, false)) return;
  const std::lock_guard lock(ledger().mutex);
  if (--ledger().openCount == 0) ledger().emptied.notify_all();
}

size_t Transaction::openCount() {
  const std::lock_guard lock(ledger().mutex);
  return ledger().openCount;
}

bool Transaction::waitUntilAllClosed(Seconds timeout) {
  std::unique_lock lock(ledger().mutex);
  return ledger().emptied.wait_until(lock, deadlineAfter(timeout), [] { return ledger().openCount == 0; });
}

}  // namespace quodra
