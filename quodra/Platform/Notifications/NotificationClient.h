// The process's one link to platformd's notification service, behind checks, watches and observers. Any thread.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Platform/Notifications/NotificationCounters.h>
#include <quodra/Platform/Notifications/NotificationProtocol.h>
#include <quodra/Platform/Queues/Group.h>

namespace quodra {
class Connection;
}

namespace quodra::notifications {

class Client {
 public:
  // The first call connects, and waits a bounded time for the counters.
  static Client& shared();

  // Connects without a message, so that platformd finds out who this process is while the process does other work.
  static void connectAhead();

  void post(const Topic& topic, std::optional<Dictionary> userInfo);

  uint64_t stamp(uint32_t slot) {
    const Epoch* epoch = _epoch.load(std::memory_order_acquire);
    if (!epoch) return kOutageStamps + _outageTicks++;
    const UnsharedCounts* unshared = _unsharedCounts.load(std::memory_order_acquire);
    return epoch->firstStamp + epoch->counters.count(slot) + (unshared ? (*unshared)[slot].load() : 0);
  }

  // Answers a token, which is never negative.
  int32_t observe(Topic topic, Queue queue, DistributedObserver::Handler handler, bool isToldOfOutages);

  // Once for each token.
  void cancel(int32_t token);

 private:
  // Each epoch has a range of stamps to itself, and so have the outages between them.
  static constexpr uint64_t kStampsPerEpoch = uint64_t{1} << 40;
  static constexpr uint64_t kOutageStamps = uint64_t{1} << 63;

  // One connection's counters.
  struct Epoch {
    Counters counters;
    uint64_t firstStamp;
  };
  struct Observer;
  using UnsharedCounts = std::array<std::atomic<uint32_t>, Counters::kSlots>;

  Client();

  void didConnect();
  void adoptCounters(Result<FileDescriptor> memory);
  void beginEpoch(Counters counters);
  void countUnshared(uint32_t slot);
  void deliver(const Topic& topic, const std::optional<Dictionary>& userInfo);
  void postAgain(const Topic& topic);

  const std::shared_ptr<Connection> _connection;
  const Group _counterRequests;
  std::atomic<const Epoch*> _epoch = nullptr;  // Null while platformd is away.
  std::atomic<uint64_t> _outageTicks = 0;
  // Posts that platformd did not confirm. Made at the first of them, since filling it costs a new process a few page
  // faults, and then kept for good: a check may be reading it, and takes no lock.
  std::atomic<UnsharedCounts*> _unsharedCounts = nullptr;

  std::mutex _mutex;
  std::deque<Epoch> _epochs;  // Never dropped: a check may be reading an old one, and takes no lock.
  std::map<int32_t, std::shared_ptr<Observer>> _observers;
  std::map<Topic, std::set<int32_t>> _tokensByTopic;
  std::set<Topic> _postsDuringOutage;
  int32_t _lastToken = 0;
  std::atomic<bool> _isConstructing = false;
};

}  // namespace quodra::notifications
