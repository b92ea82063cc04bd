#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <quodra/Platform/Queues/AlarmClock.h>
#include <quodra/Platform/Queues/DescriptorSource.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {
namespace {

// A descriptor that the kernel will not watch is reported ready this often, so that its handler can find out why.
constexpr auto kFallbackInterval = std::chrono::milliseconds(10);

constexpr uint32_t kEventsByReadiness[] = {EPOLLIN, EPOLLOUT, EPOLLPRI};

// The one thread that waits for the descriptors of all sources.
class Poller {
 public:
  static Poller& shared() {
    static auto& poller = *new Poller;
    return poller;
  }

  // Calls `ready` once, on the poller's thread.
  void watchOnce(int descriptor, Readiness readiness, const void* owner, Block ready) {
    const std::lock_guard lock(_mutex);
    auto& watches = _watches[descriptor];
    watches.push_back({owner, kEventsByReadiness[static_cast<size_t>(readiness)], std::move(ready)});
    if (start() && arm(descriptor, watches)) return;
    AlarmClock::shared().set(deadlineAfter(kFallbackInterval), std::move(watches.back().ready));
    watches.pop_back();
  }

  // The owner is kept alive by the caller, so nothing of consequence is destroyed under the lock.
  void forget(int descriptor, const void* owner) {
    const std::lock_guard lock(_mutex);
    auto& watches = _watches[descriptor];
    std::erase_if(watches, [owner](const Watch& watch) { return watch.owner == owner; });
    if (watches.empty()) {
      _watches.erase(descriptor);
      epoll_ctl(_epoll, EPOLL_CTL_DEL, descriptor, nullptr);
    } else {
      arm(descriptor, watches);
    }
  }

 private:
  struct Watch {
    const void* owner;
    uint32_t events;
    Block ready;
  };

  bool start() {
    if (_epoll < 0) _epoll = epoll_create1(EPOLL_CLOEXEC);
    _hasThread = _hasThread || (_epoll >= 0 && startThread("qd.descriptors", [this] { run(); }));
    return _hasThread;
  }

  bool arm(int descriptor, const std::vector<Watch>& watches) const {
    epoll_event event{.events = EPOLLONESHOT, .data = {.fd = descriptor}};
    for (const Watch& watch : watches) event.events |= watch.events;
    return epoll_ctl(_epoll, EPOLL_CTL_MOD, descriptor, &event) == 0 ||
           (errno == ENOENT && epoll_ctl(_epoll, EPOLL_CTL_ADD, descriptor, &event) == 0);
  }

  void takeReady(const epoll_event& event, std::vector<Block>& ready) {
    const std::lock_guard lock(_mutex);
    const auto entry = _watches.find(int{event.data.fd});
    if (entry == _watches.end()) return;
    auto& watches = entry->second;
    for (Watch& watch : watches) {
      if (event.events & (watch.events | EPOLLHUP | EPOLLERR)) ready.push_back(std::move(watch.ready));
    }
    std::erase_if(watches, [](const Watch& watch) { return !watch.ready; });
    if (!watches.empty()) arm(entry->first, watches);
  }

  [[noreturn]] void run() {
    std::array<epoll_event, 32> events;
    std::vector<Block> ready;
    while (true) {
      const int count = epoll_wait(_epoll, events.data(), events.size(), -1);
      for (int i = 0; i < count; ++i) takeReady(events[i], ready);
      for (const Block& block : ready) block();
      ready.clear();
    }
  }

  std::mutex _mutex;
  std::unordered_map<int, std::vector<Watch>> _watches;
  int _epoll = -1;
  bool _hasThread = false;
};

}  // namespace

class DescriptorSource::State : public std::enable_shared_from_this<State> {
 public:
  State(int descriptor, Readiness readiness, Queue queue, Block handler)
      : _descriptor(descriptor),
        _readiness(readiness),
        _queue(std::move(queue)),
        _handler(std::make_shared<Block>(std::move(handler))) {}

  // A suspended source stays with the poller; a report that comes meanwhile is dropped, and asked for again later.
  void setSuspended(bool isSuspended) {
    const std::lock_guard lock(_mutex);
    _isSuspended = isSuspended;
    watchIfWanted();
  }

  void cancel() {
    std::shared_ptr<Block> released;  // Destroyed outside the lock, and after the poller has let go.
    const std::lock_guard lock(_mutex);
    released = std::move(_handler);
    if (released) Poller::shared().forget(_descriptor, this);
  }

 private:
  void watchIfWanted() {
    if (!_handler || _isSuspended || _isInFlight) return;
    _isInFlight = true;
    Poller::shared().watchOnce(_descriptor, _readiness, this,
                               [self = shared_from_this()] { self->_queue.async([self] { self->fire(); }); });
  }

  void fire() {
    std::unique_lock lock(_mutex);
    if (auto handler = _isSuspended ? nullptr : _handler) {
      lock.unlock();
      (*handler)();
      handler = nullptr;
      lock.lock();
    }
    _isInFlight = false;
    watchIfWanted();
  }

  const int _descriptor;
  const Readiness _readiness;
  const Queue _queue;
  std::mutex _mutex;
  std::shared_ptr<Block> _handler;  // Null once the source is cancelled.
  bool _isSuspended = false;
  bool _isInFlight = false;  // With the poller, on its way through the queue, or running.
};

DescriptorSource::DescriptorSource(int descriptor, Readiness readiness, const Queue& queue, Block handler)
    : _state(std::make_shared<State>(descriptor, readiness, queue, std::move(handler))) {
  resume();
}

DescriptorSource& DescriptorSource::operator=(DescriptorSource&& other) noexcept {
  const auto previous = std::exchange(_state, std::move(other._state));
  if (previous) previous->cancel();
  return *this;
}

void DescriptorSource::suspend() const {
  if (_state) _state->setSuspended(true);
}

void DescriptorSource::resume() const {
  if (_state) _state->setSuspended(false);
}

void DescriptorSource::cancel() const {
  if (_state) _state->cancel();
}

}  // namespace quodra
