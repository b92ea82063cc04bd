/*
 * Registers one trigger with the kernel's pressure file for each threshold and posts the matching
 * memory-pressure level when that trigger fires. A trigger that cannot be opened is logged and
 * skipped, so the other one still works.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <programs/platformd/MemoryPressure/MemoryPressureService.h>
#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Notifications/MemoryPressure.h>
#include <quodra/Platform/Queues/DescriptorSource.h>

namespace quodra::platformd {
namespace {

struct Threshold {
  MemoryPressure level;
  const char* trigger;
};

// Some task, or every task, has stalled for 300 ms within 2 s, the shortest window open to an ordinary user.
constexpr Threshold kThresholds[] = {
    {MemoryPressure::Warning, "some 300000 2000000"},
    {MemoryPressure::Critical, "full 300000 2000000"},
};

Result<FileDescriptor> openTrigger(const char* trigger) {
  FileDescriptor file(open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC));
  // The kernel expects the terminating zero too, hence the + 1. The trigger belongs to this open
  // file and ends when it is closed.
  if (!file || write(file.get(), trigger, std::strlen(trigger) + 1) < 0) return failWithErrno();
  return file;
}

class MemoryPressureService final : public Service {
 public:
  void announce(MemoryPressure level, FileDescriptor trigger) {
    // The number is read first because the lambda's capture moves `trigger` away, and the order in
    // which arguments are evaluated is not fixed. The lambda then owns the descriptor and keeps
    // the trigger registered.
    const int descriptor = trigger.get();
    _sources.emplace_back(descriptor, Readiness::Urgent, Queue::global(Priority::UserInitiated),
                          [level, trigger = std::move(trigger)] { postMemoryPressure(level); });
  }

 private:
  std::vector<DescriptorSource> _sources;
};

}  // namespace

StartedService startMemoryPressureService() {
  auto service = std::make_unique<MemoryPressureService>();
  for (const Threshold& threshold : kThresholds) {
    if (auto trigger = openTrigger(threshold.trigger)) {
      service->announce(threshold.level, std::move(*trigger));
    } else {
      QD_LOG_NOTICE(kPlatformLog, "The kernel does not report memory pressure: %@", trigger.error());
    }
  }
  return service;
}

}  // namespace quodra::platformd
