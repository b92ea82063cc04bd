// Two empty files tell the next start of the daemon what the last one did not finish. Any thread may use these.
#pragma once

#include <cstdint>
#include <utility>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

// The recovery file exists while the store file is being loaded.
bool _QDDatabaseRecoveryFileExists(const URL& url);
// Logs a failure as well as returning it.
Result<> _QDDatabaseCreateRecoveryFile(const URL& url);
void _QDDatabaseDeleteRecoveryFile(const URL& url);

// The sentinel file exists from the start of a counted change until a save with no such change in progress. An
// increment that cannot put the file on the disk counts nothing and fails with the file system's error: a change must
// not start that a crash would lose unnoticed.
[[nodiscard]] Result<> _QDDatabaseSentinelIncrement();
void _QDDatabaseSentinelDecrement();

// Counts as a change in progress for as long as it exists. Make it before anything changes, and fail the change when
// it cannot be made.
class DirtySentinel {
 public:
  [[nodiscard]] static Result<DirtySentinel> make();
  DirtySentinel(DirtySentinel&& other) noexcept : _counts(std::exchange(other._counts, false)) {}
  DirtySentinel& operator=(DirtySentinel&&) = delete;
  ~DirtySentinel() {
    if (_counts) _QDDatabaseSentinelDecrement();
  }

 private:
  DirtySentinel() = default;
  bool _counts = true;
};

// Whether a change is in progress or has not reached the disk.
bool _QDDatabaseSentinelGet();
// Removes the file unless changes are in progress, and returns how many are.
uint64_t _QDDatabaseSentinelFlush();

}  // namespace quodra
