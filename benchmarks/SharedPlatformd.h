// The benchmarks share one device, and so one platformd.
#pragma once

#include <tests/Support/Daemon.h>

namespace quodra {

inline void usePlatformd() { static const test::Daemon platformd("platformd"); }

}  // namespace quodra
