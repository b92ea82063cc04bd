// Blocking the calling thread until a descriptor is ready. Any thread.
#pragma once

#include <poll.h>

#include <quodra/Platform/Queues/Time.h>

namespace quodra {

// Waits for any of poll()'s `events`, a hang-up or an error. False when the deadline came first.
[[nodiscard]] bool waitForDescriptor(int descriptor, short events, Deadline deadline);

}  // namespace quodra
