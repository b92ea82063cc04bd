/*
 * Serves each thread's blocks and sources by mode, sleeping in ppoll() on the sources' descriptors
 * plus an eventfd. Scheduling calls change the modes under the loop's lock and write the eventfd
 * if the loop sleeps. Each pass of run() copies the mode's sources, polls them unlocked, runs the
 * waiting blocks and then fires what was ready, with the loop's lock released around each handler.
 * Sources remember their loops, so that invalidating one can take it out of them.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Queues/RunLoop.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {
namespace {

// A loop that could get no descriptor to be woken with looks for work this often.
constexpr auto kFallbackInterval = std::chrono::milliseconds(10);

bool isMainThread() {
  thread_local const bool isMain = gettid() == getpid();
  return isMain;
}

void pollUntil(std::vector<pollfd>& descriptors, Deadline deadline) {
  using namespace std::chrono;
  const auto left = std::max(deadline - Deadline::clock::now(), Deadline::duration::zero());
  // Splits the wait as ppoll() wants it: 2.5 s becomes 2 and 500000000. A past deadline polls
  // without sleeping.
  const timespec timeout{duration_cast<seconds>(left).count(), nanoseconds(left % seconds(1)).count()};
  const BlockingScope blocking;
  ppoll(descriptors.data(), descriptors.size(), &timeout, nullptr);
}

}  // namespace

// A loop's lock may be held while a source's is taken, never the other way round.
struct RunLoopSource::State {
  State(int descriptor, Deadline fireTime, std::optional<Seconds> interval, Block handler)
      : descriptor(descriptor),
        interval(interval),
        fireTime(fireTime),
        handler(std::make_shared<Block>(std::move(handler))) {}

  bool isTimer() const { return descriptor < 0; }

  Deadline nextFireTime() {
    const std::lock_guard lock(mutex);
    return fireTime;
  }

  const int descriptor;
  const std::optional<Seconds> interval;
  std::mutex mutex;
  Deadline fireTime;
  std::shared_ptr<Block> handler;  // Null once the source is invalid.
  // Weak, because a loop's modes hold the source: strong handles both ways would keep both alive.
  std::vector<std::weak_ptr<RunLoop::State>> loops;
};

class RunLoop::State : public std::enable_shared_from_this<State> {
 public:
  explicit State(bool isMain) : isMain(isMain) {}

  void perform(Block block, std::string_view mode) {
    const std::lock_guard lock(_mutex);
    modeNamed(mode).blocks.push_back(std::move(block));
    wake();
  }

  void add(const RunLoopSource& source, std::string_view mode) {
    const std::lock_guard lock(_mutex);
    auto& sources = modeNamed(mode).sources;
    // The source is enrolled and then listed, both under the loop's lock. An invalidate() that
    // comes in between finds this loop enrolled, and its remove() waits for the lock, so the
    // source cannot stay behind in the mode.
    if (contains(sources, source) || !enrol(*source._state)) return;
    sources.push_back(source);
    wake();
  }

  // From every mode, when none is given. The caller's handle keeps the source from being destroyed under the lock.
  void remove(const RunLoopSource& source, std::optional<std::string_view> from) {
    const std::lock_guard lock(_mutex);
    for (auto& [name, mode] : _modes) {
      if (!from || name == *from) std::erase(mode.sources, source);
    }
    wake();
  }

  void stop() {
    const std::lock_guard lock(_mutex);
    _shouldStop = true;
    wake();
  }

  Outcome run(std::string_view name, Deadline deadline, Return when) {
    const bool servesMainQueue = isMain && name == kRunLoopDefaultMode;
    std::unique_lock lock(_mutex);
    Mode& mode = modeNamed(name);
    for (bool hasPolled = false;; hasPolled = true) {
      if (std::exchange(_shouldStop, false)) return Outcome::Stopped;
      if (mode.blocks.empty() && mode.sources.empty() && !servesMainQueue) return Outcome::Finished;
      // Checked only after one pass, so a timeout of zero still serves whatever is ready.
      if (hasPolled && Deadline::clock::now() >= deadline) return Outcome::TimedOut;
      if (serveOnce(mode, deadline, when, lock) && when == Return::AfterSourceHandled) {
        // A stop() made by the handler is used up here; left set, it would end the next run
        // instead.
        return std::exchange(_shouldStop, false) ? Outcome::Stopped : Outcome::HandledSource;
      }
    }
  }

  // The loop's thread has ended. What is scheduled may hold handles to the loop, and would keep it for ever.
  void abandon() {
    decltype(_modes) abandoned;  // Destroyed outside the lock.
    const std::lock_guard lock(_mutex);
    abandoned.swap(_modes);
  }

  const bool isMain;

 private:
  using Lock = std::unique_lock<std::mutex>;

  struct Mode {
    std::deque<Block> blocks;
    std::vector<RunLoopSource> sources;
  };

  static bool contains(const std::vector<RunLoopSource>& sources, const RunLoopSource& source) {
    return std::find(sources.begin(), sources.end(), source) != sources.end();
  }

  Mode& modeNamed(std::string_view name) { return _modes[std::string(name)]; }

  // Lets the source know of this loop. False when it is invalid.
  bool enrol(RunLoopSource::State& source) {
    const std::lock_guard lock(source.mutex);
    if (!source.handler) return false;
    const auto self = weak_from_this();
    // Two weak pointers share an owner when neither orders before the other. Dropping the old
    // entry first leaves a single one for a loop that has the source in two modes.
    std::erase_if(source.loops, [&](const auto& loop) { return !loop.owner_before(self) && !self.owner_before(loop); });
    source.loops.push_back(self);
    return true;
  }

  void wake() {
    if (std::exchange(_isWaiting, false)) eventfd_write(_wakeUp.get(), 1);
  }

  // Waits until there is something to do and does it. True when that included a block or a descriptor.
  bool serveOnce(Mode& mode, Deadline deadline, Return when, Lock& lock) {
    // Waiting blocks turn the deadline into the clock's epoch, so the poll returns at once but
    // still finds the ready sources.
    auto ready = waitForSources(mode, mode.blocks.empty() ? deadline : Deadline{}, lock);
    bool handled = runBlocks(mode, lock);
    for (const RunLoopSource& source : ready) {
      const bool isTimer = source._state->isTimer();
      // An earlier handler may have removed the source. With AfterSourceHandled, a second ready
      // descriptor is left for a later poll, which reports it if it is still readable; due timers
      // fire regardless.
      if (!contains(mode.sources, source) || (!isTimer && handled && when == Return::AfterSourceHandled)) continue;
      lock.unlock();
      if (isTimer) {
        fireTimer(source);
      } else if (fireDescriptor(source)) {
        handled = true;
      }
      lock.lock();
    }
    // Dropping the last handle to a source destroys its handler and whatever that captured. Such a
    // destructor may call this loop, and would deadlock if the lock were held.
    lock.unlock();
    ready.clear();
    lock.lock();
    return handled;
  }

  // Answers the timers that are due and the descriptors that are ready.
  std::vector<RunLoopSource> waitForSources(const Mode& mode, Deadline deadline, Lock& lock) {
    if (!_wakeUp) _wakeUp = FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!_wakeUp) deadline = std::min(deadline, deadlineAfter(kFallbackInterval));

    auto sources = mode.sources;
    std::vector<pollfd> descriptors;
    for (const RunLoopSource& source : sources) {
      // poll() skips negative descriptors, so a timer gets an entry that never reports. That keeps
      // descriptors[i] in step with sources[i], and is why the eventfd is added last.
      descriptors.push_back({source._state->descriptor, POLLIN, 0});
      deadline = std::min(deadline, source._state->nextFireTime());
    }
    descriptors.push_back({_wakeUp.get(), POLLIN, 0});

    // Set before unlocking: a change made before ppoll() begins then writes the eventfd, and the
    // poll returns at once instead of sleeping through it.
    _isWaiting = true;
    lock.unlock();
    pollUntil(descriptors, deadline);
    if (eventfd_t count; descriptors.back().revents) eventfd_read(_wakeUp.get(), &count);
    const auto now = Deadline::clock::now();
    std::vector<RunLoopSource> ready;
    for (size_t i = 0; i < sources.size(); ++i) {
      if (descriptors[i].revents || sources[i]._state->nextFireTime() <= now) ready.push_back(sources[i]);
    }
    sources.clear();
    lock.lock();
    _isWaiting = false;
    return ready;
  }

  // Only those that are waiting now, so that a block which schedules itself again cannot starve the sources.
  static bool runBlocks(Mode& mode, Lock& lock) {
    const size_t waiting = mode.blocks.size();
    // A block may run the loop again in this mode and take the rest, hence the second test.
    for (size_t i = 0; i < waiting && !mode.blocks.empty(); ++i) {
      Block block = std::move(mode.blocks.front());
      mode.blocks.pop_front();
      lock.unlock();
      // The block dies with the temporary at the end of this statement, before relocking, so its
      // captures may use the loop as they are destroyed.
      std::exchange(block, nullptr)();
      lock.lock();
    }
    return waiting > 0;
  }

  // An earlier handler may have run the loop again, so both kinds of source check that they are still ready.
  static bool fireDescriptor(const RunLoopSource& source) {
    auto& state = *source._state;
    Lock lock(state.mutex);
    pollfd descriptor{state.descriptor, POLLIN, 0};
    // This copy keeps the handler alive if it invalidates its own source while running.
    const auto handler = state.handler && poll(&descriptor, 1, 0) > 0 ? state.handler : nullptr;
    lock.unlock();
    if (handler) (*handler)();
    return handler != nullptr;
  }

  static void fireTimer(const RunLoopSource& timer) {
    auto& state = *timer._state;
    Lock lock(state.mutex);
    if (!state.handler || state.fireTime > Deadline::clock::now()) return;
    const auto handler = state.handler;
    // Moved on before the call, so that a nested run does not fire it again. The interval counts
    // from now, not from the time that was due: a 1 s timer due at 5.0 and served at 5.3 is next
    // due at 6.3.
    state.fireTime = state.interval ? deadlineAfter(*state.interval) : Deadline::max();
    lock.unlock();
    (*handler)();
    if (!state.interval) timer.invalidate();
  }

  std::mutex _mutex;
  std::map<std::string, Mode> _modes;
  FileDescriptor _wakeUp;
  // Set while the loop sleeps or is about to. The first wake() clears it, so ten blocks queued
  // during one sleep cost a single write.
  bool _isWaiting = false;
  bool _shouldStop = false;
};

RunLoopSource::RunLoopSource(int descriptor, Block handler)
    : _state(std::make_shared<State>(descriptor, Deadline::max(), std::nullopt, std::move(handler))) {}

RunLoopTimer::RunLoopTimer(Seconds delay, Block handler, std::optional<Seconds> interval)
    : RunLoopSource(std::make_shared<State>(-1, deadlineAfter(delay), interval, std::move(handler))) {}

void RunLoopSource::invalidate() const {
  const RunLoopSource self = *this;  // The handler may own this handle.
  std::unique_lock lock(_state->mutex);
  const auto released = std::move(_state->handler);
  const auto loops = std::exchange(_state->loops, {});
  // remove() takes the loop's lock, which must not be requested while a source's is held. The
  // released handler is destroyed unlocked too, when the function returns.
  lock.unlock();
  for (const auto& weak : loops) {
    if (const auto loop = weak.lock()) loop->remove(self, std::nullopt);
  }
}

bool RunLoopSource::isValid() const {
  const std::lock_guard lock(_state->mutex);
  return _state->handler != nullptr;
}

RunLoop RunLoop::main() {
  static const auto& loop = *new RunLoop(std::make_shared<State>(true));
  return loop;
}

RunLoop RunLoop::current() {
  if (isMainThread()) return main();
  struct Owner {
    ~Owner() { state->abandon(); }
    std::shared_ptr<State> state = std::make_shared<State>(false);
  };
  thread_local const Owner owner;
  return RunLoop(owner.state);
}

RunLoop::Outcome RunLoop::runInMode(std::string_view mode, Seconds timeout, Return when) {
  return current()._state->run(mode, deadlineAfter(timeout), when);
}

void RunLoop::perform(Block block, std::string_view mode) const { _state->perform(std::move(block), mode); }

void RunLoop::add(const RunLoopSource& source, std::string_view mode) const { _state->add(source, mode); }

void RunLoop::remove(const RunLoopSource& source, std::string_view mode) const { _state->remove(source, mode); }

void RunLoop::stop() const { _state->stop(); }

// The main case avoids current(), which would make a loop for a thread that has none.
bool RunLoop::isCurrent() const { return _state->isMain ? isMainThread() : *this == current(); }

}  // namespace quodra
