#include <mutex>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra {
namespace {

constexpr mode_t kMarkerMode = 0664;

// The file is made and removed under the lock, so that it exists whenever the count is not zero.
std::mutex sentinelMutex;
uint64_t sentinelCount = 0;

std::optional<URL> sentinelURL() { return _QDDefaults::sharedInstance().dbSentinelFileURL(); }

}  // namespace

bool _QDDatabaseRecoveryFileExists(const URL& url) { return fileExists(url.path()); }

void _QDDatabaseCreateRecoveryFile(const URL& url) {
  Result<FileDescriptor> file = openForAppending(url.path(), kMarkerMode);
  if (!file)
    return QD_LOG_FAULT(kDefaultLog, "%{public}s: ::open() failed with error %i", __func__, file.error().code());
  const int descriptor = file->get();
  if (const Result<> closed = closeFile(std::move(*file)); !closed) {
    QD_LOG_FAULT(kDefaultLog, "%{public}s: ::close(%i) failed with error %i", __func__, descriptor,
                 closed.error().code());
  }
}

void _QDDatabaseDeleteRecoveryFile(const URL& url) {
  const Result<> removed = removeFile(url.path());
  if (removed || removed.is(Errno::NoSuchFile)) return;
  QD_LOG_NOTICE(kDefaultLog, "Error: Failed to remove recovery file %s with errno %d", url.path(),
                removed.error().code());
}

void _QDDatabaseSentinelIncrement() {
  const std::lock_guard lock(sentinelMutex);
  QD_ASSERT(sentinelCount != UINT64_MAX, "sentinelCount == UINTMAX_MAX, aborting");
  if (sentinelCount++ != 0) return;
  if (const auto url = sentinelURL()) _QDDatabaseCreateRecoveryFile(*url);
}

void _QDDatabaseSentinelDecrement() {
  const std::lock_guard lock(sentinelMutex);
  QD_ASSERT(sentinelCount != 0, "sentinelCount == 0, aborting");
  --sentinelCount;
}

bool _QDDatabaseSentinelGet() {
  const std::lock_guard lock(sentinelMutex);
  const auto url = sentinelURL();
  return sentinelCount != 0 || (url && _QDDatabaseRecoveryFileExists(*url));
}

uint64_t _QDDatabaseSentinelFlush() {
  const std::lock_guard lock(sentinelMutex);
  if (const auto url = sentinelURL(); url && sentinelCount == 0) _QDDatabaseDeleteRecoveryFile(*url);
  return sentinelCount;
}

}  // namespace quodra
