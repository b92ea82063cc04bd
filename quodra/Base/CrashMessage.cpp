#include <mutex>

#include <quodra/Base/CrashMessage.h>
#include <quodra/Base/Logs.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

[[gnu::section("crash_info"), gnu::used]] constinit CrashAnnotations _QDCrashAnnotations;

namespace {

const Queue& loggingQueue() {
  static const auto& queue = *new Queue(Queue::serial("com.zorvel.quodra.logging"));
  return queue;
}

// A lock rather than a turn on the queue: a message is set and cleared around every application that seeding
// registers. The old text is freed only once the record has let go of it, and after the lock is released.
struct CurrentMessage {
  std::mutex mutex;
  std::unique_ptr<const std::string> text;
};

CurrentMessage& current() {
  static auto& message = *new CurrentMessage;
  return message;
}

void _QDSetCrashReporterMessage(std::unique_ptr<const std::string> message) {
  CurrentMessage& record = current();
  {
    const std::lock_guard lock(record.mutex);
    if (!message && !record.text) return;
    if (message) QD_LOG_NOTICE(kDefaultLog, "%s", *message);
    _QDCrashAnnotations.message = message ? reinterpret_cast<uintptr_t>(message->c_str()) : 0;
    record.text.swap(message);
  }
}

}  // namespace

void _QDSetCrashMessage(std::string_view message) {
  _QDSetCrashReporterMessage(std::make_unique<std::string>(message));
}

void _QDClearCrashMessage() { _QDSetCrashReporterMessage(nullptr); }

void _QDClearCrashMessageAfterDelay(Seconds delay) { loggingQueue().after(delay, _QDClearCrashMessage); }

}  // namespace quodra
