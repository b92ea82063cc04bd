// A timer that calls its handler on a queue, until it is cancelled or destroyed. The object itself is not
// synchronised, except that any thread may call cancel(), the handler included.
#pragma once

#include <memory>
#include <optional>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

class QD_EXPORT Timer {
 public:
  Timer() = default;

  // Fires after `delay` and then, given an interval, that long after each call of the handler has returned.
  Timer(const Queue& queue, Seconds delay, Block handler, std::optional<Seconds> interval = std::nullopt);

  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  ~Timer() { cancel(); }

  // No call starts afterwards. One that has started is not waited for: cancel on a serial queue, or from a barrier,
  // to know that none is running.
  void cancel() const;

 private:
  class State;
  std::shared_ptr<State> _state;
};

}  // namespace quodra
