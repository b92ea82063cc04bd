// Tells a process that the device is short of memory, so that it can drop its caches. platformd watches the kernel's
// figures and passes the word on. Any thread may use everything here.
#pragma once

#include <cstdint>
#include <string_view>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>

namespace quodra {

enum class MemoryPressure : uint32_t { Warning = 2, Critical = 4 };

// The system notification that announces a level.
constexpr std::string_view notificationNameFor(MemoryPressure level) {
  return level == MemoryPressure::Warning ? "com.zorvel.system.memorypressure.warning"
                                          : "com.zorvel.system.memorypressure.critical";
}

// Calls a handler on a queue at the warning and the critical level, until it is cancelled or destroyed.
class QD_EXPORT MemoryPressureSource {
 public:
  using Handler = UniqueFunction<void(MemoryPressure)>;

  MemoryPressureSource() = default;
  MemoryPressureSource(const Queue& queue, Handler handler);

  // No call starts afterwards; one that has started is not waited for.
  void cancel();

 private:
  NotificationWatch _warning;
  NotificationWatch _critical;
};

// Fires the sources of every process, as platformd does when memory runs short.
inline void postMemoryPressure(MemoryPressure level) { postSystemNotification(notificationNameFor(level)); }

}  // namespace quodra
