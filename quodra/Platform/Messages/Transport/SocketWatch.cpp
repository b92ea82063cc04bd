/*
 * Serves the process's socket watches with one epoll set and a few shared threads. Each
 * registration gets an id, which epoll hands back with an event and which leads to the handler.
 * The thread that takes an event runs the handler itself, outside the mutex, then goes back to
 * waiting if there is room. The mutex guards the handler table and the idle count, while arming
 * goes straight to epoll.
 */
#include <sys/epoll.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Messages/Transport/SocketWatch.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra::parlon {
namespace {

constexpr size_t kMaxIdleThreads = 4;

// One epoll set with some threads waiting on it. The last of them to take an event first starts another.
class Watchers {
 public:
  static Watchers& shared() {
    static auto& watchers = *new Watchers;
    return watchers;
  }

  Result<uint64_t> add(int socket, SocketWatch::Handler handler) {
    const std::lock_guard lock(_mutex);
    if (!_epoll) _epoll = FileDescriptor(::epoll_create1(EPOLL_CLOEXEC));
    if (!_epoll) return failWithErrno();
    if (!ensureIdleThread()) return fail(Errno::TryAgain);
    const uint64_t id = ++_lastID;
    // Epoll can report a hang-up even with no events asked for. The mutex is held until the
    // handler is stored, so a thread that takes such an event finds it.
    if (!control(EPOLL_CTL_ADD, socket, id, 0, SocketWatch::Trigger::Once)) return failWithErrno();
    _handlers.emplace(id, std::make_shared<SocketWatch::Handler>(std::move(handler)));
    return id;
  }

  void remove(int socket, uint64_t id) {
    control(EPOLL_CTL_DEL, socket, id, 0, SocketWatch::Trigger::Once);
    const std::lock_guard lock(_mutex);
    _handlers.erase(id);
  }

  bool control(int operation, int socket, uint64_t id, uint32_t events, SocketWatch::Trigger trigger) const {
    events |= trigger == SocketWatch::Trigger::Once ? EPOLLONESHOT : EPOLLET;
    epoll_event event{events, {.u64 = id}};
    return ::epoll_ctl(_epoll.get(), operation, socket, &event) == 0;
  }

 private:
  bool ensureIdleThread() {
    // The new thread counts as idle before it runs, so a second caller does not start another.
    if (_idleThreads == 0 && startThread("quodra.messages", [this] { watch(); })) ++_idleThreads;
    return _idleThreads > 0;
  }

  void watch() {
    for (;;) {
      epoll_event event;
      if (::epoll_wait(_epoll.get(), &event, 1, -1) != 1) continue;
      if (const auto handler = leaveIdleFor(event.data.u64)) (*handler)(event.events);

      const std::lock_guard lock(_mutex);
      // Taking the event already lowered the count, so a thread that leaves here must not lower it
      // again.
      if (_idleThreads == kMaxIdleThreads) return;
      ++_idleThreads;
    }
  }

  std::shared_ptr<SocketWatch::Handler> leaveIdleFor(uint64_t id) {
    const std::lock_guard lock(_mutex);
    --_idleThreads;
    ensureIdleThread();
    const auto found = _handlers.find(id);
    // The shared pointer keeps the handler alive through its call even if remove() erases it
    // meanwhile. An event whose id is gone is dropped.
    return found == _handlers.end() ? nullptr : found->second;
  }

  std::mutex _mutex;
  FileDescriptor _epoll;  // Never changes once it is open.
  std::unordered_map<uint64_t, std::shared_ptr<SocketWatch::Handler>> _handlers;
  uint64_t _lastID = 0;
  size_t _idleThreads = 0;
};

}  // namespace

Result<SocketWatch> SocketWatch::create(int socket, Handler handler, Trigger trigger) {
  const uint64_t id = QD_TRY(Watchers::shared().add(socket, std::move(handler)));
  return SocketWatch(socket, id, trigger);
}

SocketWatch::~SocketWatch() {
  if (_id != 0) Watchers::shared().remove(_socket, _id);
}

void SocketWatch::arm(uint32_t events) const {
  Watchers::shared().control(EPOLL_CTL_MOD, _socket, _id, events, _trigger);
}

}  // namespace quodra::parlon
