// The accounts log: a channel of its own in the log, and the older system log with a severity filter. Any thread.
//
// Levels are the syslog severities, 0 emergency to 7 debug. The older log passes levels 0 to 5; what it passes is
// written to the platform's log at the nearest level.
#pragma once

#include <string>
#include <string_view>

#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

inline constexpr Log kAccountsLog{"com.zorvel.ZorvelIDAuth", "core"};
inline constexpr Log kAccountsSystemLog{"com.zorvel.tarrow.zorvelidauth", "default"};

enum SystemLogLevel : int {
  kLogEmergency = 0,
  kLogAlert = 1,
  kLogCritical = 2,
  kLogError = 3,
  kLogWarning = 4,
  kLogNotice = 5,
  kLogInformational = 6,
  kLogDebug = 7,
};

const Log& ZorvelIDGetLogHandle();

// Whether the older system log would pass a line of this level.
bool ZorvelIDAuthenticationShouldLog(int level);

// Writes one line, saying where it comes from and on which queue. Returns the log's status, 0.
int ZorvelIDAuthenticationLog(int level, const char* sourcePath, const char* function, int line,
                              std::string_view message);

// Builds the message only when the level is passed.
#define ZORVELID_LOG_FOR(function, level, ...)                                                      \
  (::quodra::ZorvelIDAuthenticationShouldLog(level)                                                 \
       ? static_cast<void>(::quodra::ZorvelIDAuthenticationLog(level, __FILE__, function, __LINE__, \
                                                               ::quodra::concatenate(__VA_ARGS__))) \
       : void())
#define ZORVELID_LOG(level, ...) ZORVELID_LOG_FOR(__func__, level, __VA_ARGS__)

template <class... Pieces>
std::string concatenate(const Pieces&... pieces) {
  std::string text;
  (text.append(pieces), ...);
  return text;
}

// "NULL", "(current)" for the caller's own queue, else its label.
std::string asString(const Queue* queue);
// "forever" for Deadline::max(), "now" for one that has passed, else the seconds until it and "s".
std::string dispatchTimeAsString(Deadline time);
// Weeks to seconds, coarser the longer the interval: 90061 gives " 1 days  1 hour ".
std::string intervalAsString(double seconds);
// Always "?".
std::string errorString(int code);

}  // namespace quodra
