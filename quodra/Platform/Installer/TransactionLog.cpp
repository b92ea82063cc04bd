#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <mutex>
#include <span>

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

// One line, cut to kLongestLine with its newline, kept in place: a burst of entries makes no string for each.
class Line {
 public:
  // Identifiers and descriptions come from bundles and peers, which must not be able to forge a line.
  explicit Line(const TransactionEntry& entry) {
    append(static_cast<int64_t>(::time(nullptr)));
    append(" party ");
    append(entry.party);
    append(" step ");
    append(entry.step);
    append(" ");
    append(nameOf(entry.phase));
    append(entry.success ? " ok " : " failed ");
    append(entry.bundleIdentifier.empty() ? "-" : entry.bundleIdentifier);
    append(" ");
    append(entry.description);
    for (char& c : std::span(_characters.data(), _size)) {
      if (static_cast<unsigned char>(c) < ' ') c = ' ';
    }
    _characters[_size++] = '\n';
  }

  std::string_view text() const { return {_characters.data(), _size}; }

 private:
  void append(std::string_view text) {
    const size_t taken = std::min(text.size(), kLongestLine - 1 - _size);
    std::copy_n(text.data(), taken, _characters.data() + _size);
    _size += taken;
  }

  void append(int64_t number) {
    char digits[24];
    append(std::string_view(digits, std::to_chars(std::begin(digits), std::end(digits), number).ptr));
  }

  std::array<char, kLongestLine> _characters;
  size_t _size = 0;
};

}  // namespace

void logTransaction(const TransactionEntry& entry) { logFile().append(Line(entry).text()); }

TransactionLogBatch::TransactionLogBatch() { logFile().beginBatch(); }

TransactionLogBatch::~TransactionLogBatch() { logFile().endBatch(); }

}  // namespace quodra
