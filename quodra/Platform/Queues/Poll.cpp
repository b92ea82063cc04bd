#include <limits>

#include <quodra/Platform/Queues/Poll.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {

bool waitForDescriptor(int descriptor, short events, Deadline deadline) {
  const BlockingScope blocking;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Deadline::clock::now()).count();
    // A wait of weeks is taken for an endless one, which spares the kernel a timer.
    const int timeout = left > std::numeric_limits<int>::max() ? -1 : static_cast<int>(std::max<int64_t>(left, 0));
    pollfd request{descriptor, events, 0};
    if (::poll(&request, 1, timeout) > 0) return true;
    if (timeout == 0) return false;
  }
}

}  // namespace quodra
