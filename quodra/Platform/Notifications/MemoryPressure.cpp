/*
 * Subscribes one handler to two system notifications, one for each level, and holds both watches
 * so that they can be cancelled together.
 */
#include <quodra/Platform/Notifications/MemoryPressure.h>

namespace quodra {

MemoryPressureSource::MemoryPressureSource(const Queue& queue, Handler handler) {
  // The handler goes into shared ownership because both watches call the same one.
  const auto watch = [&queue, shared = std::make_shared<Handler>(std::move(handler))](MemoryPressure level) {
    return NotificationWatch(
        notificationNameFor(level), queue, [shared, level] { (*shared)(level); },
        NotificationWatch::AfterOutage::StayQuiet);
  };
  _warning = watch(MemoryPressure::Warning);
  _critical = watch(MemoryPressure::Critical);
}

void MemoryPressureSource::cancel() {
  _warning.cancel();
  _critical.cancel();
}

}  // namespace quodra
