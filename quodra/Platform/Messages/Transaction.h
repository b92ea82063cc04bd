// A keep-alive transaction: work in hand, for which a daemon that is asked to stop should wait. It is open from its
// construction until it is closed or destroyed, so a block holds one by capturing it. Any thread.
#pragma once

#include <cstddef>
#include <utility>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

class QD_EXPORT Transaction {
 public:
  Transaction();

  // A copy of an open transaction is one more.
  Transaction(const Transaction& other);
  Transaction(Transaction&& other) noexcept : _isOpen(std::exchange(other._isOpen, false)) {}
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { close(); }

  void close();

  static size_t openCount();

  // False when some were still open after `timeout`.
  [[nodiscard]] static bool waitUntilAllClosed(Seconds timeout);

 private:
  bool _isOpen = true;
};

}  // namespace quodra
