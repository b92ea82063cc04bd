#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {
namespace {

// How long work may wait, with none being taken up, before the workers are presumed to be blocked.
constexpr auto kStallTime = std::chrono::milliseconds(4);
constexpr size_t kMaxThreadName = 15;
// Idle workers beyond the resting ones leave once they have had nothing to do for this long, so that a burst of work
// does not keep a worker a processor, with its stack and its heap's arena, for good.
constexpr size_t kRestingWorkers = 2;
constexpr auto kLingerTime = std::chrono::seconds(2);

enum class Role { None, Working, Blocked, Finishing, Searching };
thread_local Role threadRole = Role::None;
thread_local ThreadLoan* loanOfThisThread = nullptr;
thread_local bool isHandingOff = false;

// A worker is idle (asleep), searching (about to look at the backlog), working or blocked. The invariant: while the
// backlog outnumbers the searching workers, no worker is idle and the supervisor is watching.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static auto& pool = *new WorkerPool;
    return pool;
  }

  void submit(Priority priority, Block block) {
    const std::lock_guard lock(_mutex);
    _lanes[priority].push_back(std::move(block));
    ++_backlog;
    if (threadRole == Role::Finishing) beginSearching();
    provideWorker();
  }

  void workerWillBlock() {
    const std::lock_guard lock(_mutex);
    --_unblocked;
    provideWorker();
  }

  void workerDidUnblock() {
    const std::lock_guard lock(_mutex);
    ++_unblocked;
  }

 private:
  bool isShortOfWorkers() const { return _backlog > _searching; }

  void beginSearching() {
    threadRole = Role::Searching;
    ++_searching;
  }

  void provideWorker() {
    if (!isShortOfWorkers()) return;
    if (_idle > 0) {
      --_idle;
      ++_searching;
      ++_wakeUps;
      _workArrived.notify_one();
    } else if (_unblocked >= _width || !addWorker()) {
      _hasSupervisor = _hasSupervisor || startThread("qd.supervisor", [this] { supervise(); });
      _shortage.notify_one();
    }
  }

  bool addWorker() {
    if (!startThread("qd.worker", [this] { work(); })) return false;
    ++_unblocked;
    ++_searching;
    return true;
  }

  Block takeMostUrgent() {
    auto& lane = std::find_if(_lanes.begin(), _lanes.end(), [](auto& entry) { return !entry.second.empty(); })->second;
    Block block = std::move(lane.front());
    lane.pop_front();
    --_backlog;
    ++_taken;
    return block;
  }

  // Each pass starts with the worker counted as searching.
  void work() {
    std::unique_lock lock(_mutex);
    while (true) {
      --_searching;
      if (_backlog > 0) {
        runUnlocked(takeMostUrgent(), lock);
        if (threadRole != Role::Searching) beginSearching();
      } else if (_idle < _width && waitForWork(lock)) {
        --_wakeUps;
      } else {
        --_unblocked;
        // The arenas of the workers that have left keep the pages that they freed; the last to leave hands them back.
        const bool isLastToLeave = _idle == kRestingWorkers;
        lock.unlock();
        if (isLastToLeave) ::malloc_trim(0);
        return;
      }
    }
  }

  // Whether work came, as a wake-up to take, rather than the time to leave. Only the resting workers wait without a
  // timer, so a pool with nothing to do never wakes once the others have left.
  bool waitForWork(std::unique_lock<std::mutex>& lock) {
    ++_idle;
    while (_wakeUps == 0) {
      if (_idle <= kRestingWorkers) {
        _workArrived.wait(lock);
      } else if (_workArrived.wait_for(lock, kLingerTime) == std::cv_status::timeout && _wakeUps == 0 &&
                 _idle > kRestingWorkers) {
        --_idle;
        return false;
      }
    }
    return true;
  }

  static void runUnlocked(Block block, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    threadRole = Role::Working;
    block();
    block = nullptr;
    lock.lock();
  }

  // Workers also block where the pool cannot see it: on a mutex, in a system call.
  [[noreturn]] void supervise() {
    std::unique_lock lock(_mutex);
    while (true) {
      _shortage.wait(lock, [this] { return isShortOfWorkers(); });
      const uint64_t takenBefore = _taken;
      lock.unlock();
      std::this_thread::sleep_for(kStallTime);
      lock.lock();
      if (isShortOfWorkers() && _taken == takenBefore) addWorker();
    }
  }

  const size_t _width = std::max(2u, std::thread::hardware_concurrency());
  std::mutex _mutex;
  std::condition_variable _workArrived;
  std::condition_variable _shortage;
  std::map<Priority, std::deque<Block>, std::greater<>> _lanes;
  size_t _backlog = 0;
  uint64_t _taken = 0;
  size_t _unblocked = 0;
  size_t _searching = 0;
  size_t _idle = 0;
  size_t _wakeUps = 0;  // Given to idle workers, which count as searching from then on.
  bool _hasSupervisor = false;
};

struct ThreadStart {
  std::string name;
  Block body;
};

void* runThread(void* argument) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

BlockingScope::BlockingScope() : _counted(threadRole == Role::Working) {
  if (!_counted) return;
  threadRole = Role::Blocked;
  WorkerPool::shared().workerWillBlock();
}

BlockingScope::~BlockingScope() {
  if (!_counted) return;
  WorkerPool::shared().workerDidUnblock();
  threadRole = Role::Working;
}

bool startThread(const char* name, Block body) {
  auto* start = new ThreadStart{std::string(name).substr(0, kMaxThreadName), std::move(body)};
  pthread_t thread;
  if (pthread_create(&thread, nullptr, runThread, start) != 0) {
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

ThreadLoan::ThreadLoan() : _isLent(threadRole == Role::None && !loanOfThisThread) {
  if (_isLent) loanOfThisThread = this;
}

ThreadLoan::~ThreadLoan() {
  if (!_isLent) return;
  loanOfThisThread = nullptr;
  if (Block block = std::move(_block)) block();
}

bool ThreadLoan::isTaken() { return loanOfThisThread && loanOfThisThread->_block; }

HandOff::HandOff() : _wasHandingOff(std::exchange(isHandingOff, true)) {}

HandOff::~HandOff() { isHandingOff = _wasHandingOff; }

void submitToWorkerPool(Priority priority, Block block) {
  if (ThreadLoan* loan = loanOfThisThread; isHandingOff && loan && !loan->_block) {
    loan->_block = std::move(block);
    return;
  }
  WorkerPool::shared().submit(priority, std::move(block));
}

void noteWorkerIsFinishing() {
  if (threadRole == Role::Working) threadRole = Role::Finishing;
}

}  // namespace quodra
