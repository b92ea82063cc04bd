/*
 * Writes, syncs and closes a provisional file, logging each failure with its error code and
 * handing it to the caller, and removes the file at destruction unless its path was given up.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Base/TWStore/Engine/PendingFile.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra::TWStore2 {

PendingFile::~PendingFile() {
  // The path is empty after keep() or a move, so a moved-from object removes nothing.
  if (!_path.empty()) removeFile(_path).ignore();
}

Result<> PendingFile::write(ByteView bytes) {
  auto written = writeAll(descriptor(), bytes);
  if (!written) {
    QD_LOG_FAULT(kStoreLog, "%{public}s: ::write(%i, %p, %i) failed with error %i", __func__, descriptor(),
                 bytes.data(), bytes.size(), written.error().code());
  }
  return written;
}

Result<> PendingFile::syncAndClose() {
  // Read first, because the descriptor has been moved away by the time a failed close is logged.
  const int number = descriptor();
  if (auto synced = syncFile(number); !synced) {
    QD_LOG_FAULT(kStoreLog, "%{public}s: ::fsync(%i) failed with error %i", __func__, number, synced.error().code());
    return synced;
  }
  auto closed = closeFile(std::move(_descriptor));
  if (!closed) {
    QD_LOG_FAULT(kStoreLog, "%{public}s: ::close(%i) failed with error %i", __func__, number, closed.error().code());
  }
  return closed;
}

}  // namespace quodra::TWStore2
