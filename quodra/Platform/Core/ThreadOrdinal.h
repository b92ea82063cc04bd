// A small number for each thread, for spreading threads over copies of something that they would otherwise share.
// Any thread may use it.
#pragma once

#include <cstddef>

namespace quodra {

// The calling thread's own. Live threads have different ones, the smallest that were free when each first asked,
// so that any few threads that run at once are spread evenly over a few copies. A thread's number is free again once
// the thread has ended.
size_t threadOrdinal();

}  // namespace quodra
