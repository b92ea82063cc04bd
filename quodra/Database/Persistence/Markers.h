// Two empty files tell the next start of the daemon what the last one did not finish. Any thread may use these.
#pragma once

#include <cstdint>

#include <quodra/Platform/Values/URL.h>

namespace quodra {

// The recovery file exists while the store file is being loaded.
bool _QDDatabaseRecoveryFileExists(const URL& url);
void _QDDatabaseCreateRecoveryFile(const URL& url);
void _QDDatabaseDeleteRecoveryFile(const URL& url);

// The sentinel file exists from the start of a counted change until a save with no such change in progress.
void _QDDatabaseSentinelIncrement();
void _QDDatabaseSentinelDecrement();
// Counts as a change in progress for as long as it exists.
struct DirtySentinel {
  DirtySentinel() { _QDDatabaseSentinelIncrement(); }
  DirtySentinel(const DirtySentinel&) = delete;
  ~DirtySentinel() { _QDDatabaseSentinelDecrement(); }
};

// Whether a change is in progress or has not reached the disk.
bool _QDDatabaseSentinelGet();
// Removes the file unless changes are in progress, and returns how many are.
uint64_t _QDDatabaseSentinelFlush();

}  // namespace quodra
