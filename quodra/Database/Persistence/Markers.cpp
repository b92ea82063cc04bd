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

Result<> _QDDatabaseCreateRecoveryFile(const URL& url) {
  Result<FileDescriptor> file = openForAppending(url.path(), kMarkerMode);
  if (!file) {
    QD_LOG_FAULT(kDefaultLog, "%{public}s: ::open() failed with error %i", __func__, file.error().code());
    return fail(std::move(file.error()));
  }
  const int descriptor = file->get();
  Result<> closed = closeFile(std::move(*file));
  if (!closed) {
    QD_LOG_FAULT(kDefaultLog, "%{public}s: ::close(%i) failed with error %i", __func__, descriptor,
                 closed.error().code());
  }
  return closed;
}

void _QDDatabaseDeleteRecoveryFile(const URL& url) {
  const Result<> removed = removeFile(url.path());
  if (removed || removed.is(Errno::NoSuchFile)) return;
  QD_LOG_NOTICE(kDefaultLog, "Error: Failed to remove recovery file %s with errno %d", url.path(),
                removed.error().code());
}

// The file's name is synced with its folder, so that it outlasts a loss of power as well as a crash.
Result<> _QDDatabaseSentinelIncrement() {
  const std::lock_guard lock(sentinelMutex);
  QD_ASSERT(sentinelCount != UINT64_MAX, "sentinelCount == UINTMAX_MAX, aborting");
  if (sentinelCount != 0) {
    ++sentinelCount;
    return {};
  }
  if (const auto url = sentinelURL()) {
    QD_TRY(_QDDatabaseCreateRecoveryFile(*url));
    QD_TRY(syncDirectory(url->deletingLastPathComponent().path()));
  }
  sentinelCount = 1;
  return {};
}

void _QDDatabaseSentinelDecrement() {
  const std::lock_guard lock(sentinelMutex);
  QD_ASSERT(sentinelCount != 0, "sentinelCount == 0, aborting");
  --sentinelCount;
}

Result<DirtySentinel> DirtySentinel::make() {
  QD_TRY(_QDDatabaseSentinelIncrement());
  return DirtySentinel();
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
