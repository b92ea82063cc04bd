// The installer's transaction log: a text file with one line for each step of an installation, kept for people and
// never read back. When it is full it replaces the previous log and starts again. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quodra {

// Paths of the device.
inline constexpr std::string_view kTransactionLogPath = "/var/log/Transactions.log";
inline constexpr std::string_view kPreviousTransactionLogPath = "/var/log/Transactions.previous.log";

// Each process that writes may overshoot it by a few lines.
inline constexpr size_t kTransactionLogLimit = 512 * 1024;

enum class TransactionPhase : uint8_t { Start = 1, Finished = 2, Asynchronous = 3 };

struct TransactionEntry {
  uint8_t step;
  uint8_t party;  // Who took the step.
  TransactionPhase phase;
  bool success;
  std::string_view bundleIdentifier;
  std::string_view description;
};

// Only the processes of the device's owner keep the log. An entry that cannot be written is dropped.
void logTransaction(const TransactionEntry& entry);

// While one exists, the entries of the whole process are held in memory and written a few kilobytes at a time, and the
// rest when the last batch ends, rather than each with a write of its own. Entries held when the process dies are lost,
// so a batch is for work that a crash makes the process do again from its start.
class TransactionLogBatch {
 public:
  TransactionLogBatch();
  TransactionLogBatch(const TransactionLogBatch&) = delete;
  ~TransactionLogBatch();
};

}  // namespace quodra
