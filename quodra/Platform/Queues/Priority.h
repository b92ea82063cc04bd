// How urgent a thread's work is. A priority follows work across queues and messages, and decides what a busy pool
// takes up first; it does not touch the kernel's scheduling. Each thread has its own.
#pragma once

#include <cstdint>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

enum class Priority : uint8_t {
  Background = 0x09,
  Utility = 0x11,
  Default = 0x15,
  UserInitiated = 0x19,
  UserInteractive = 0x21,
};

QD_EXPORT Priority currentPriority();

// Gives the calling thread a priority until the end of the scope. Blocks submitted meanwhile inherit it.
class QD_EXPORT PriorityScope {
 public:
  explicit PriorityScope(Priority priority);
  ~PriorityScope();
  PriorityScope(const PriorityScope&) = delete;
  PriorityScope& operator=(const PriorityScope&) = delete;

 private:
  Priority _previous;
};

}  // namespace quodra
