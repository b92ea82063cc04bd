// A queue is a fair reader-writer gate. A block passes the gates of its queue's targets from the root down, then its
// own, and only then is given a thread: the caller's if it is synchronous, else a worker or the main thread. Passing
// root first gives all gates one order, so a block of a target can always enter a queue below it.
#include <condition_variable>
#include <mutex>

#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Queues/AlarmClock.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/RunLoop.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {

// A block's place in line.
class Queue::Ticket {
 public:
  Ticket(State& queue, Access access) : queue(queue), access(access) {}

  // The last gate has been passed. Called with that gate's lock held.
  virtual void start() = 0;

  State& queue;
  const Access access;
  Ticket* next = nullptr;

 protected:
  ~Ticket() = default;
};

class Queue::State {
 public:
  // The global queues and the main queue have no gate: they only say where and how urgently blocks run.
  enum class Kind { Serial, Concurrent, Global, Main };

  State(std::string label, Kind kind, std::shared_ptr<State> target, std::optional<Priority> priority = std::nullopt)
      : label(std::move(label)),
        kind(kind),
        target(std::move(target)),
        priority(this->target ? this->target->priority : priority),
        runsOnMainThread(this->target ? this->target->runsOnMainThread : kind == Kind::Main) {}

  bool hasGate() const { return kind == Kind::Serial || kind == Kind::Concurrent; }

  // What a block of `queue`, which is this queue or targets it, needs of this one.
  Access accessFor(const State& queue, Access asked) const {
    if (kind == Kind::Serial || kind == Kind::Main) return Access::Exclusive;
    return kind == Kind::Concurrent && &queue == this ? asked : Access::Shared;
  }

  // Sends a ticket of this queue through every gate below `held`. True when it has passed them all already.
  bool enter(Ticket& ticket, const State* held) {
    State* first = this;
    while (first->target.get() != held && first->target->hasGate()) first = first->target.get();
    return first->arrive(ticket);
  }

  void enterAndWait(Access access, const State* held) {
    Waiter waiter(*this, access);
    if (enter(waiter, held)) return;
    const BlockingScope blocking;
    std::unique_lock lock(_mutex);
    waiter.wait(lock);
  }

  void leave(const State* held) {
    for (State* gate = this; gate != held && gate->hasGate(); gate = gate->target.get()) {
      const std::lock_guard lock(gate->_mutex);
      --gate->_inside;
      gate->_isExclusive = false;
      gate->admitWaiting();
    }
  }

  // Trades the caller's shared access for exclusive access, ahead of everyone in line.
  void upgrade() {
    Waiter waiter(*this, Access::Exclusive);
    const BlockingScope blocking;
    std::unique_lock lock(_mutex);
    waiter.next = std::exchange(_head, &waiter);
    if (!waiter.next) _tail = &waiter;
    --_inside;
    admitWaiting();
    waiter.wait(lock);
  }

  void downgrade() {
    const std::lock_guard lock(_mutex);
    _isExclusive = false;
    admitWaiting();
  }

  const std::string label;
  const Kind kind;
  const std::shared_ptr<State> target;
  const std::optional<Priority> priority;
  const bool runsOnMainThread;

 private:
  // The ticket of a synchronous block.
  class Waiter final : public Ticket {
   public:
    using Ticket::Ticket;

    void start() override {
      _isStarted = true;
      _started.notify_one();
    }

    void wait(std::unique_lock<std::mutex>& lock) {
      _started.wait(lock, [this] { return _isStarted; });
    }

   private:
    std::condition_variable _started;
    bool _isStarted = false;
  };

  bool needsExclusive(const Ticket& ticket) const {
    return accessFor(ticket.queue, ticket.access) == Access::Exclusive;
  }

  bool hasRoomFor(const Ticket& ticket) const { return _inside == 0 || !(_isExclusive || needsExclusive(ticket)); }

  // Nobody overtakes the line, which is what keeps barriers from starving.
  bool arrive(Ticket& ticket) {
    const std::lock_guard lock(_mutex);
    if (!_head && hasRoomFor(ticket)) return admit(ticket);
    ticket.next = nullptr;
    (_head ? _tail->next : _head) = &ticket;
    _tail = &ticket;
    return false;
  }

  void admitWaiting() {
    while (_head && hasRoomFor(*_head)) admit(*std::exchange(_head, _head->next));
  }

  // The ticket reaches the next gate under this one's lock, so that tickets keep their order all the way.
  bool admit(Ticket& ticket) {
    ++_inside;
    _isExclusive = needsExclusive(ticket);
    if (&ticket.queue == this) {
      ticket.start();
      return true;
    }
    State* next = &ticket.queue;
    while (next->target.get() != this) next = next->target.get();
    return next->arrive(ticket);
  }

  std::mutex _mutex;
  size_t _inside = 0;
  bool _isExclusive = false;
  Ticket* _head = nullptr;
  Ticket* _tail = nullptr;
};

// An asynchronous block. It owns itself from its submission until it has run.
class Queue::Job final : public Ticket {
 public:
  static void submit(const std::shared_ptr<State>& queue, Access access, Block block,
                     std::optional<Priority> priority) {
    auto* job =
        new Job(queue, access, std::move(block), priority.value_or(queue->priority.value_or(currentPriority())));
    if (queue->hasGate()) {
      queue->enter(*job, nullptr);
    } else {
      job->start();
    }
  }

  void start() override {
    if (queue.runsOnMainThread) {
      RunLoop::main().perform([this] { run(); });
    } else {
      submitToWorkerPool(_priority, [this] { run(); });
    }
  }

 private:
  Job(const std::shared_ptr<State>& queue, Access access, Block block, Priority priority)
      : Ticket(*queue, access), _keepAlive(queue), _block(std::move(block)), _priority(priority) {}

  void run() {
    const std::unique_ptr<Job> self(this);
    const Turn turn(queue, access, Turn::Admitted{});
    const PriorityScope scope(_priority);
    _block();
    _block = nullptr;  // What the block captured is destroyed on the queue too.
    noteWorkerIsFinishing();
  }

  const std::shared_ptr<State> _keepAlive;
  Block _block;
  const Priority _priority;
};

const Queue::Turn*& Queue::Turn::innermost() {
  thread_local const Turn* turn = nullptr;
  return turn;
}

std::optional<Queue::Access> Queue::Turn::accessHeldOn(const State& queue) {
  if (queue.kind == State::Kind::Main && RunLoop::main().isCurrent()) return Access::Exclusive;
  std::optional<Access> held;
  for (const Turn* turn = innermost(); turn && held != Access::Exclusive; turn = turn->_outer) {
    const State* entered = &turn->_queue;
    while (entered && entered != &queue) entered = entered->target.get();
    if (entered) held = queue.accessFor(turn->_queue, turn->_access);
  }
  return held;
}

Queue::Turn::Turn(State& queue, Access access) : _queue(queue), _access(queue.accessFor(queue, access)) {
  QD_ASSERT(!queue.runsOnMainThread || RunLoop::main().isCurrent(),
            "Only the main thread may wait for a queue that runs on it.");
  if (const auto held = accessHeldOn(queue); !held) {
    _kind = Kind::Entered;
    _firstHeld = queue.target.get();
    while (_firstHeld && !accessHeldOn(*_firstHeld)) _firstHeld = _firstHeld->target.get();
    if (queue.hasGate()) queue.enterAndWait(_access, _firstHeld);
  } else if (*held == Access::Shared && _access == Access::Exclusive) {
    _kind = Kind::Upgraded;
    queue.upgrade();
  }
  innermost() = this;
}

Queue::Turn::Turn(State& queue, Access access, Admitted) : _queue(queue), _access(access), _kind(Kind::Entered) {
  innermost() = this;
}

Queue::Turn::~Turn() {
  innermost() = _outer;
  if (_kind == Kind::Entered) _queue.leave(_firstHeld);
  if (_kind == Kind::Upgraded) _queue.downgrade();
}

Queue Queue::serial(std::string label, const std::optional<Queue>& target) {
  return Queue(std::make_shared<State>(std::move(label), State::Kind::Serial, target ? target->_state : nullptr));
}

Queue Queue::concurrent(std::string label, const std::optional<Queue>& target) {
  return Queue(std::make_shared<State>(std::move(label), State::Kind::Concurrent, target ? target->_state : nullptr));
}

const Queue& Queue::main() {
  static const auto& queue = *new Queue(std::make_shared<State>("main", State::Kind::Main, nullptr));
  return queue;
}

const Queue& Queue::global(Priority priority) {
  constexpr auto make = [](const char* label, Priority level) {
    return Queue(std::make_shared<State>(label, State::Kind::Global, nullptr, level));
  };
  static const Queue* const queues = new Queue[5]{
      make("global.background", Priority::Background),
      make("global.utility", Priority::Utility),
      make("global.default", Priority::Default),
      make("global.user-initiated", Priority::UserInitiated),
      make("global.user-interactive", Priority::UserInteractive),
  };
  const Queue* queue = queues;
  while (*queue->_state->priority < std::min(priority, Priority::UserInteractive)) ++queue;
  return *queue;
}

const std::string& Queue::label() const { return _state->label; }

std::optional<std::string> Queue::currentLabel() {
  const Turn* turn = Turn::innermost();
  if (!turn) return std::nullopt;
  return turn->_queue.label;
}

void Queue::async(Block block, std::optional<Priority> priority) const {
  Job::submit(_state, Access::Shared, std::move(block), priority);
}

void Queue::asyncBarrier(Block block, std::optional<Priority> priority) const {
  Job::submit(_state, Access::Exclusive, std::move(block), priority);
}

void Queue::after(Seconds delay, Block block) const {
  AlarmClock::shared().set(deadlineAfter(delay),
                           [queue = *this, block = std::move(block)]() mutable { queue.async(std::move(block)); });
}

bool Queue::isCurrent() const { return Turn::accessHeldOn(*_state).has_value(); }

bool Queue::isCurrentBarrier() const { return Turn::accessHeldOn(*_state) == Access::Exclusive; }

}  // namespace quodra
