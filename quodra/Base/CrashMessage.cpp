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

// On the logging queue. The old text is freed only once the record has let go of it.
void _QDSetCrashReporterMessage(std::unique_ptr<const std::string> message) {
  static auto& current = *new std::unique_ptr<const std::string>;
  if (message) QD_LOG_NOTICE(kDefaultLog, "%s", *message);
  _QDCrashAnnotations.message = message ? reinterpret_cast<uintptr_t>(message->c_str()) : 0;
  current = std::move(message);
}

}  // namespace

void _QDSetCrashMessage(std::string_view message) {
  loggingQueue().sync([&] { _QDSetCrashReporterMessage(std::make_unique<std::string>(message)); });
}

void _QDClearCrashMessage() {
  loggingQueue().sync([] { _QDSetCrashReporterMessage(nullptr); });
}

void _QDClearCrashMessageAfterDelay(Seconds delay) { loggingQueue().after(delay, _QDClearCrashMessage); }

}  // namespace quodra
