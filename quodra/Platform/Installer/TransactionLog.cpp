#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Installer/TransactionLog.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr size_t kLongestLine = 1024;

class LogFile {
 public:
  void append(std::string_view line) {
    const std::lock_guard lock(_mutex);
    if (_batches == 0) return write(line);
    _held.append(line);
    if (_held.size() >= kLargestHeld) writeHeld();
  }

  void beginBatch() {
    const std::lock_guard lock(_mutex);
    ++_batches;
  }

  void endBatch() {
    const std::lock_guard lock(_mutex);
    if (--_batches == 0) writeHeld();
  }

 private:
  using Clock = std::chrono::steady_clock;

  // A burst of entries costs one write each. The file is opened again now and then, because it may be full, or another
  // process may have started a new one.
  static constexpr std::chrono::seconds kTimePerOpening{1};
  static constexpr size_t kBytesPerOpening = 32 * 1024;
  // Below the bytes per opening, so that held lines overshoot the limit by no more than written ones do.
  static constexpr size_t kLargestHeld = 8 * 1024;

  void writeHeld() {
    if (_held.empty()) return;
    write(_held);
    _held.clear();
  }

  void write(std::string_view line) {
    const Clock::time_point now = Clock::now();
    if (now >= _reopenTime || _bytesSinceOpening >= kBytesPerOpening) {
      _file = open().ok().value_or(FileDescriptor());
      _reopenTime = now + kTimePerOpening;
      _bytesSinceOpening = 0;
    }
    if (_file) writeAll(_file.get(), asBytes(line)).ignore();
    _bytesSinceOpening += line.size();
  }

  static Result<FileDescriptor> open() {
    if (QD_TRY(deviceOwner()) != ::geteuid()) return fail(Errno::AccessDenied);
    const std::string path = devicePath(kTransactionLogPath);
    const Result<FileStatus> status = fileStatus(path);
    if (!status)
      QD_TRY(makeDeviceDirectory(deletingLastPathComponent(kTransactionLogPath)));
    else if (static_cast<size_t>(status->st_size) + kBytesPerOpening > kTransactionLogLimit)
      QD_TRY(renameFile(path, devicePath(kPreviousTransactionLogPath)));
    return openForAppending(path);
  }

  std::mutex _mutex;
  FileDescriptor _file;
  Clock::time_point _reopenTime;
  size_t _bytesSinceOpening = 0;
  int _batches = 0;
  std::string _held;
};

LogFile& logFile() {
  static auto& file = *new LogFile;
  return file;
}

std::string_view nameOf(TransactionPhase phase) {
  constexpr std::string_view kNames[] = {"start", "finished", "event"};
  return kNames[static_cast<size_t>(phase) - 1];
}

// Identifiers and descriptions come from bundles and peers, which must not be able to forge a line.
std::string lineFor(const TransactionEntry& entry) {
  std::string line;
  line.reserve(kLongestLine);
  line.append(std::to_string(::time(nullptr)));
  line.append(" party ").append(std::to_string(entry.party));
  line.append(" step ").append(std::to_string(entry.step));
  line.append(" ").append(nameOf(entry.phase)).append(entry.success ? " ok " : " failed ");
  line.append(entry.bundleIdentifier.empty() ? "-" : entry.bundleIdentifier).append(" ").append(entry.description);
  line.resize(std::min(line.size(), kLongestLine - 1));
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  line.push_back('\n');
  return line;
}

}  // namespace

void logTransaction(const TransactionEntry& entry) { logFile().append(lineFor(entry)); }

TransactionLogBatch::TransactionLogBatch() { logFile().beginBatch(); }

TransactionLogBatch::~TransactionLogBatch() { logFile().endBatch(); }

}  // namespace quodra
