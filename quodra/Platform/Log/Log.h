// The log and the assertion. Any thread may use them.
//
//   constexpr Log kLog{"com.example.tool", "network"};
//   QD_LOG_ERROR(kLog, "Could not reach %{private}@: %@", host, error);
//
// Lines go to standard error. QD_LOG_LEVEL in the environment names the lowest level written (debug, info, notice,
// error, fault or off; error by default), and QD_LOG_PRIVATE=1 shows private arguments. At a level that is off, the
// arguments are not evaluated.
#pragma once

#include <string_view>

#include <quodra/Platform/Log/Format.h>

namespace quodra {

enum class LogLevel : uint8_t { Debug, Info, Notice, Error, Fault, Off };

struct Log {
  std::string_view subsystem;
  std::string_view category;
};

// For the platform layer's own lines.
inline constexpr Log kPlatformLog{"com.zorvel.platform", "default"};

// Takes the lines in place of standard error. Calls are serialised, and must not log.
class QD_EXPORT LogSink {
 public:
  virtual void write(const Log& log, LogLevel level, std::string_view message) = 0;

 protected:
  ~LogSink() = default;
};

// Null goes back to standard error. The old sink is no longer in use when this returns.
QD_EXPORT void setLogSink(LogSink* sink);
// Returns the level that was set before.
QD_EXPORT LogLevel setLogLevel(LogLevel lowest);
QD_EXPORT bool isLogged(LogLevel level);

namespace detail {

QD_EXPORT void writeLog(const Log& log, LogLevel level, std::string_view pattern, FormatArguments arguments);
[[noreturn]] QD_EXPORT void abortWith(const char* file, int line, const std::string& message);

template <class... Arguments>
void log(const Log& log, LogLevel level, std::string_view pattern, const Arguments&... arguments) {
  writeLog(log, level, pattern, {FormatArgument(arguments)...});
}

}  // namespace detail
}  // namespace quodra

#define QD_LOG_AT(level, handle, ...) \
  (::quodra::isLogged(level) ? ::quodra::detail::log(handle, level, __VA_ARGS__) : void())
#define QD_LOG_DEBUG(handle, ...) QD_LOG_AT(::quodra::LogLevel::Debug, handle, __VA_ARGS__)
#define QD_LOG_INFO(handle, ...) QD_LOG_AT(::quodra::LogLevel::Info, handle, __VA_ARGS__)
#define QD_LOG_NOTICE(handle, ...) QD_LOG_AT(::quodra::LogLevel::Notice, handle, __VA_ARGS__)
#define QD_LOG_ERROR(handle, ...) QD_LOG_AT(::quodra::LogLevel::Error, handle, __VA_ARGS__)
#define QD_LOG_FAULT(handle, ...) QD_LOG_AT(::quodra::LogLevel::Fault, handle, __VA_ARGS__)

// Logs the formatted text and aborts, in every build. Only for a programmer's error: no input from a file or a peer may
// reach it.
#define QD_ASSERT(condition, ...)                       \
  (__builtin_expect(static_cast<bool>(condition), true) \
       ? void()                                         \
       : ::quodra::detail::abortWith(__FILE__, __LINE__, ::quodra::format(__VA_ARGS__)))
