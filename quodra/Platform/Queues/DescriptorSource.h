// Calls a handler on a queue for as long as a descriptor is ready, one call at a time, until the source is cancelled
// or destroyed. A hang-up or an error counts as ready. Any thread may suspend, resume and cancel, the handler included.
#pragma once

#include <memory>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

// Urgent is how some of the kernel's own files, which are always readable, report an event.
enum class Readiness { Readable, Writable, Urgent };

class QD_EXPORT DescriptorSource {
 public:
  DescriptorSource() = default;

  // Starts at once. The descriptor is borrowed, must stay open until the source is cancelled, and should not block:
  // it may no longer be ready when the handler runs. A handler that owns the descriptor keeps it open long enough.
  DescriptorSource(int descriptor, Readiness readiness, const Queue& queue, Block handler);

  DescriptorSource(DescriptorSource&&) noexcept = default;
  DescriptorSource& operator=(DescriptorSource&& other) noexcept;
  ~DescriptorSource() { cancel(); }

  // No call starts between suspend() and resume(). They do not nest.
  void suspend() const;
  void resume() const;

  // No call starts afterwards, and the handler is released as soon as it is not running. A call that has started is
  // not waited for: cancel on a serial queue, or from a barrier, to know that none is running.
  void cancel() const;

 private:
  class State;
  std::shared_ptr<State> _state;
};

}  // namespace quodra
