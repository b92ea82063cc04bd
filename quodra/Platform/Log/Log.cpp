#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <quodra/Platform/Log/Log.h>

namespace quodra {
namespace {

constexpr std::array<std::string_view, 6> kLevelNames = {"debug", "info", "notice", "error", "fault", "off"};

std::string_view setting(const char* name) {
  const char* text = ::secure_getenv(name);
  return text ? text : "";
}

LogLevel levelFromEnvironment() {
  for (size_t level = 0; level < kLevelNames.size(); ++level) {
    if (kLevelNames[level] == setting("QD_LOG_LEVEL")) return static_cast<LogLevel>(level);
  }
  return LogLevel::Error;
}

// Apart from the rest, and without a guard, since every line that might be written asks for it first.
constexpr uint8_t kUnread = 0xff;
constinit std::atomic<uint8_t> lowestLevel = kUnread;

LogLevel lowestLogged() {
  const uint8_t lowest = lowestLevel.load(std::memory_order_relaxed);
  if (lowest != kUnread) [[likely]]
    return static_cast<LogLevel>(lowest);
  uint8_t expected = kUnread;
  lowestLevel.compare_exchange_strong(expected, static_cast<uint8_t>(levelFromEnvironment()));
  return static_cast<LogLevel>(lowestLevel.load(std::memory_order_relaxed));
}

struct Logger {
  const bool showsPrivate = setting("QD_LOG_PRIVATE") == "1";
  std::mutex mutex;
  LogSink* sink = nullptr;
};

Logger& logger() {
  static auto& logger = *new Logger;
  return logger;
}

// One write, so that the lines of several processes do not mix. Messages quote outside input, which must neither forge
// a line nor steer a terminal.
void writeToStandardError(const Log& log, LogLevel level, std::string_view message) {
  std::string line = format("%s[%d] %s %s/%s: ", program_invocation_short_name, ::getpid(),
                            kLevelNames[static_cast<size_t>(level)], log.subsystem, log.category);
  if (message.ends_with('\n')) message.remove_suffix(1);
  for (const char c : message) {
    if (c == '\n') {
      line += "\n\t";
    } else if (static_cast<unsigned char>(c) < ' ' && c != '\t') {
      line += format("\\x%02x", c);
    } else {
      line += c;
    }
  }
  line += '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

void setLogSink(LogSink* sink) {
  const std::lock_guard lock(logger().mutex);
  logger().sink = sink;
}

LogLevel setLogLevel(LogLevel lowest) {
  lowestLogged();  // So that the setting of the environment is not read over this one.
  return static_cast<LogLevel>(lowestLevel.exchange(static_cast<uint8_t>(lowest)));
}

bool isLogged(LogLevel level) { return level >= lowestLogged(); }

void detail::writeLog(const Log& log, LogLevel level, std::string_view pattern, FormatArguments arguments) {
  const int savedErrno = errno;
  const std::string message = formatArguments(pattern, arguments, !logger().showsPrivate);
  if (std::unique_lock lock(logger().mutex); logger().sink) {
    logger().sink->write(log, level, message);
  } else {
    lock.unlock();
    writeToStandardError(log, level, message);
  }
  errno = savedErrno;
}

void detail::abortWith(const char* file, int line, const std::string& message) {
  writeToStandardError(kPlatformLog, LogLevel::Fault, format("%s:%d: %s", file, line, message));
  std::abort();
}

}  // namespace quodra
