// The guard of code that only the daemon may run. Any thread.
#pragma once

#include <quodra/Base/Defaults.h>
#include <quodra/Platform/Log/Log.h>

namespace quodra {

// Stops any other process, naming the caller.
inline void _QDAssertRunningInServer(const char* functionName = __builtin_FUNCTION()) {
  QD_ASSERT(_QDDefaults::sharedInstance().isServer(), "Must call %s from within the Quodra daemon.", functionName);
}

}  // namespace quodra
