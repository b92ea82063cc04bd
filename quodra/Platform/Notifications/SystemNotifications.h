// System notifications: names without a payload, posted to every process of the device through platformd. Any thread
// may use everything here.
//
// Without platformd a post reaches only the posting process and every check answers "changed". When platformd comes
// back, every check and every watch is told of a change, since posts may have been missed, and what was posted
// meanwhile is posted again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

// Returns once every process's checks can see the post, or after a bounded wait for a platformd that does not answer.
// A sandboxed process's post of one of the system's own names reaches only itself.
QD_EXPORT void postSystemNotification(std::string_view name);

// For a process that is about to check, watch or post: connects to platformd without a message, so that platformd
// finds out who the process is while the process does other work.
QD_EXPORT void connectToNotificationsAhead();

// Polls a notification. Asking only reads memory, and takes no lock. Names share a large set of counters, so once in a
// while a check may report another name's post; it never misses its own.
class QD_EXPORT NotificationCheck {
 public:
  explicit NotificationCheck(std::string_view name);

  // Whether the name was posted since the last call, or, the first time, since the check was made. Of several
  // threads that ask at once, only one learns of a post: those that cannot share a lock compare stamps instead.
  bool changed();

  // Two equal stamps mean that the name was not posted in between. Take one before reading what the notification
  // guards. Without platformd no two stamps are equal.
  uint64_t stamp() const;

 private:
  const uint32_t _slot;
  std::atomic<uint64_t> _seen;
};

enum class NotifyStatus : uint32_t { OK = 0, InvalidToken = 2 };

// Calls a handler on a queue after each post, until it is cancelled or destroyed. Posts that come faster than they
// are handled may be merged. Assignment and cancel() are atomic, so the handler may cancel its own watch.
class QD_EXPORT NotificationWatch {
 public:
  static constexpr int32_t kInvalidToken = -1;

  // Whether the handler is also called when platformd comes back. Right for one that drops a cache; wrong for one that
  // takes a call as a command.
  enum class AfterOutage : bool { StayQuiet, AssumeChange };

  NotificationWatch() = default;

  // Posts made after this returns are not missed, though it does not wait for platformd. A post that came while
  // platformd was still taking the subscription is told once, and so, once in a while, is another name's, as a check
  // may.
  NotificationWatch(std::string_view name, const Queue& queue, Block handler,
                    AfterOutage afterOutage = AfterOutage::AssumeChange);

  NotificationWatch(NotificationWatch&& other) noexcept : _token(other._token.exchange(kInvalidToken)) {}
  NotificationWatch& operator=(NotificationWatch&& other) noexcept;
  ~NotificationWatch() { cancel(); }

  // No call starts afterwards; one that has started is not waited for. Only the first cancellation answers OK.
  NotifyStatus cancel();

  int32_t token() const { return _token; }
  bool isValid() const { return _token != kInvalidToken; }

 private:
  std::atomic<int32_t> _token = kInvalidToken;
};

}  // namespace quodra
