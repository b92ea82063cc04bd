#include <unistd.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

#include <quodra/Hollin/ZorvelIDAuthentication/AccountsLog.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr unsigned kSystemLogFilter = 63;  // Levels 0 to 5.
constexpr std::string_view kClientPrefix = "CLIENT ";

LogLevel platformLevel(int level) {
  if (level <= kLogCritical) return LogLevel::Fault;
  if (level == kLogError) return LogLevel::Error;
  if (level <= kLogNotice) return LogLevel::Notice;
  return level == kLogInformational ? LogLevel::Info : LogLevel::Debug;
}

bool passes(int level) { return level >= 0 && level <= kLogDebug && ((kSystemLogFilter >> level) & 1) != 0; }

void writeSystemLog(int level, const std::string& line) {
  if (!passes(level)) return;
  QD_LOG_AT(platformLevel(level), kAccountsSystemLog, "%@", line);
}

// The older log's client, opened once under the process's name.
void getZKRClient() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The build's date and time are not recorded in the library, so the line says so.
    writeSystemLog(kLogInformational,
                   format("%sStarting logging for zorvelidauthentication "
                          "********************************************** euid=%d uid=%d BUILT approximately %s %s",
                          kClientPrefix, ::geteuid(), ::getuid(), "-", "-"));
  });
}

}  // namespace

const Log& ZorvelIDGetLogHandle() { return kAccountsLog; }

bool ZorvelIDAuthenticationShouldLog(int level) {
  getZKRClient();
  return passes(level) && isLogged(platformLevel(level));
}

int ZorvelIDAuthenticationLog(int level, const char* sourcePath, const char* function, int line,
                              std::string_view message) {
  const Transaction transaction;
  getZKRClient();
  const std::string_view file = sourcePath ? lastPathComponent(sourcePath) : std::string_view();
  std::string queue = "-";
  if (auto label = Queue::currentLabel(); label && *label != Queue::main().label()) {
    queue = std::move(*label);
  } else if (Queue::main().isCurrent()) {
    queue = "main";
  }
  writeSystemLog(level, format("%s%s (%s()/%s #%d) %s", kClientPrefix, message.empty() ? "-" : message,
                               function ? function : "", file, line, queue));
  return 0;
}

std::string asString(const Queue* queue) {
  if (!queue) return "NULL";
  if (queue->isCurrent()) return "(current)";
  return queue->label();
}

std::string dispatchTimeAsString(Deadline time) {
  if (time == Deadline::max()) return "forever";
  const auto now = Deadline::clock::now();
  if (time <= now) return "now";
  std::ostringstream out;
  out << Seconds(time - now).count() << "s";
  return out.str();
}

std::string intervalAsString(double seconds) {
  // Truncated to whole seconds; what no 64-bit count can hold is clamped, and NaN counts as none.
  constexpr double kBeyondLongest = 0x1p63;
  int64_t s = 0;
  if (seconds >= kBeyondLongest) {
    s = std::numeric_limits<int64_t>::max();
  } else if (seconds < -kBeyondLongest) {
    s = std::numeric_limits<int64_t>::min();
  } else if (!std::isnan(seconds)) {
    s = static_cast<int64_t>(seconds);
  }
  int64_t r = s;
  std::string text;
  const auto piece = [&](int64_t count, std::string_view word) { text += std::to_string(count) + std::string(word); };
  if (s >= 1209600) {
    piece(s / 604800, " weeks ");
    r = s % 604800;
  } else if (s >= 604800) {
    text += " 1 week ";
    r = s % 604800;
  } else if (s >= 172800) {
    piece(s / 86400, " days ");
    r = s % 86400;
  } else if (s >= 86400) {
    text += " 1 days ";
    r = s % 86400;
  }
  if (s <= 259199) {
    if (r >= 7200) {
      piece(r / 3600, " hours ");
      r %= 3600;
    } else if (r >= 3600) {
      text += " 1 hour ";
      r %= 3600;
    }
  }
  if (s <= 43199) {
    if (r >= 120) {
      piece(r / 60, " minutes ");
      r %= 60;
    } else if (r >= 60) {
      text += " 1 minute ";
      r %= 60;
    }
  }
  if (s <= 3599) {
    if (r >= 2) {
      piece(r, " seconds ");
    } else if (s < 60 || r != 0) {
      // A whole number of minutes has no seconds to show.
      text += "1 second ";
    }
  }
  return text;
}

std::string errorString(int) { return "?"; }

}  // namespace quodra
