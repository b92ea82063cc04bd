// A counting semaphore. It is a handle: copies share one count, so a block that may outlive a timed wait captures it
// by value. Any thread may use it.
#pragma once

#include <cstddef>
#include <memory>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

class QD_EXPORT Semaphore {
 public:
  explicit Semaphore(size_t count = 0);

  void signal() const;
  void wait() const;

  // False when the time ran out first.
  [[nodiscard]] bool waitFor(Seconds timeout) const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace quodra
