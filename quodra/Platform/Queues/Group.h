// Counts work in flight, so that others can wait until there is none. It is a handle: copies share one count. Any
// thread may use it.
#pragma once

#include <memory>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

class QD_EXPORT Group {
 public:
  Group();

  // Every enter() is balanced by one leave().
  void enter() const;
  void leave() const;

  // Submits the block, which is in the group until it has run.
  void async(const Queue& queue, Block block) const;

  // Returns once the group has been empty, even if it was entered again since.
  void wait() const;

  // False when the time ran out first.
  [[nodiscard]] bool waitFor(Seconds timeout) const;

  // Submits the block as soon as the group is empty.
  void notify(const Queue& queue, Block block) const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace quodra
