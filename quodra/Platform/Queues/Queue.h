// Work queues. A Queue is a cheap handle: copies name the same queue, which lives until its last handle is gone and
// its last block has run. Any thread may use one.
//
// Blocks start in the order of their submission. On a serial queue they run one at a time; on a concurrent queue
// they run side by side, except that a barrier runs alone. A block of a queue with a target also counts as a plain
// block of that target, from the moment it is submitted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Queues/Priority.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

class QD_EXPORT Queue {
 public:
  // To give a queue a priority, target the global queue of that priority.
  static Queue serial(std::string label, const std::optional<Queue>& target = std::nullopt);
  static Queue concurrent(std::string label, const std::optional<Queue>& target = std::nullopt);

  // Runs its blocks on the main thread, while that runs its run loop in the default mode.
  static const Queue& main();

  // The shared concurrent queues. Nobody can have one to themselves, so a barrier is a plain block there.
  static const Queue& global(Priority priority = Priority::Default);

  const std::string& label() const;

  // Submits a block and returns. It runs at `priority`, else at the queue's, else at the submitter's.
  void async(Block block, std::optional<Priority> priority = std::nullopt) const;
  void asyncBarrier(Block block, std::optional<Priority> priority = std::nullopt) const;

  // Submits the block once the delay has passed. Use a Timer for one that can be called off.
  void after(Seconds delay, Block block) const;

  // Waits for its turn, runs `body` on the calling thread and returns its result. Code that is already on this queue
  // does not wait, not even for a barrier. On the main queue, only the main thread may call this.
  template <class Body>
  decltype(auto) sync(Body&& body) const {
    const Turn turn(*_state, Access::Shared);
    return std::forward<Body>(body)();
  }

  // As sync(), but alone. Inside a barrier of this queue it runs at once. A plain block of this queue that calls it
  // steps aside until the other running blocks have ended or done the same, so what it read before may have changed.
  // A block of a queue that targets this one must not call it: the blocks lined up behind it would never end.
  template <class Body>
  decltype(auto) syncBarrier(Body&& body) const {
    const Turn turn(*_state, Access::Exclusive);
    return std::forward<Body>(body)();
  }

  // Whether the caller is inside a block of this queue or of one that targets it, however deeply nested.
  bool isCurrent() const;

  // The label of the queue whose block the calling thread runs now; nothing outside every queue.
  static std::optional<std::string> currentLabel();

  // Whether the caller has this queue to itself: it is inside a barrier, or inside any block if the queue is serial.
  bool isCurrentBarrier() const;

  bool operator==(const Queue&) const = default;

  class Weak;

 private:
  enum class Access : bool { Shared, Exclusive };
  class State;
  class Ticket;
  class Job;

  // The calling thread's stay on a queue and on its targets. A thread's turns form a stack.
  class Turn {
   public:
    Turn(State& queue, Access access);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    static std::optional<Access> accessHeldOn(const State& queue);

   private:
    friend Job;
    friend Queue;
    enum class Kind : uint8_t { Entered, Nested, Upgraded };
    struct Admitted {};
    Turn(State& queue, Access access, Admitted);

    static const Turn*& innermost();

    State& _queue;
    Access _access;
    Kind _kind = Kind::Nested;
    const State* _firstHeld = nullptr;  // The nearest target that an outer turn already holds.
    const Turn* _outer = innermost();
  };

  explicit Queue(std::shared_ptr<State> state) : _state(std::move(state)) {}

  std::shared_ptr<State> _state;
};

// Names a queue, or none, without keeping it alive.
class Queue::Weak {
 public:
  Weak() = default;
  explicit Weak(const Queue& queue) : _state(queue._state) {}

  std::optional<Queue> lock() const {
    auto state = _state.lock();
    return state ? std::optional(Queue(std::move(state))) : std::nullopt;
  }

 private:
  std::weak_ptr<State> _state;
};

}  // namespace quodra
