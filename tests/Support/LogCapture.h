// Collects the process's log lines, of every level, for as long as it lives.
#pragma once

#include <mutex>
#include <string>

#include <quodra/Platform/Log/Log.h>

namespace quodra::test {

class LogCapture final : private LogSink {
 public:
  LogCapture() : _oldLevel(setLogLevel(LogLevel::Debug)) { setLogSink(this); }
  ~LogCapture() {
    setLogSink(nullptr);
    setLogLevel(_oldLevel);
  }

  // The messages so far, a line each.
  std::string text() const {
    const std::lock_guard lock(_mutex);
    return _text;
  }
  bool contains(std::string_view part) const { return text().find(part) != std::string::npos; }
  // The lines that a process shows at its default level, errors and worse.
  std::string shown() const {
    const std::lock_guard lock(_mutex);
    return _shown;
  }
  bool shows(std::string_view part) const { return shown().find(part) != std::string::npos; }

 private:
  void write(const Log&, LogLevel level, std::string_view message) override {
    const std::lock_guard lock(_mutex);
    _text.append(message).append("\n");
    if (level >= LogLevel::Error) _shown.append(message).append("\n");
  }

  const LogLevel _oldLevel;
  mutable std::mutex _mutex;
  std::string _text;
  std::string _shown;
};

}  // namespace quodra::test
