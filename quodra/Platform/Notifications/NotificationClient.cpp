#include <limits>

#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Notifications/NotificationClient.h>

namespace quodra::notifications {
namespace {

// How long a caller waits for a platformd that is there but does not answer.
constexpr Seconds kPatience{2};

bool isOutage(const Result<>& outcome) { return outcome.is(PlatformError::ConnectionInterrupted); }

void logRefusal(std::string_view action, const Topic& topic, const Result<>& outcome) {
  if (outcome || isOutage(outcome)) return;
  QD_LOG_NOTICE(kPlatformLog, "Could not %@ notification %@: %@", action, topic.second, outcome.error());
}

// Made before the client itself when the process connects ahead.
const std::shared_ptr<Connection>& connectionToService() {
  static const auto& connection = *new std::shared_ptr<Connection>(Connection::toService(std::string(kServiceName)));
  return connection;
}

}  // namespace

struct Client::Observer : std::enable_shared_from_this<Observer> {
  Observer(Topic topic, Queue queue, DistributedObserver::Handler handler, bool isToldOfOutages)
      : topic(std::move(topic)),
        queue(std::move(queue)),
        handler(std::move(handler)),
        isToldOfOutages(isToldOfOutages) {}

  // System notifications carry nothing, so one call that is still waiting stands for any number of them.
  void notify(const std::optional<Dictionary>& userInfo) {
    if (topic.first == Kind::System && hasCallWaiting.exchange(true)) return;
    queue.async([self = shared_from_this(), notification = DistributedNotification{topic.second, userInfo}] {
      self->hasCallWaiting.exchange(false);
      if (!self->isCancelled) self->handler(notification);
    });
  }

  const Topic topic;
  const Queue queue;
  const DistributedObserver::Handler handler;
  const bool isToldOfOutages;
  std::atomic<bool> hasCallWaiting = false;
  std::atomic<bool> isCancelled = false;
};

Client& Client::shared() {
  static auto& client = *new Client;
  return client;
}

void Client::connectAhead() { connectionToService()->connectAhead(); }

Client::Client() : _connection(connectionToService()) {
  Interface<> callbacks;
  callbacks.on(didPost,
               [this](const Topic& topic, const std::optional<Dictionary>& userInfo) { deliver(topic, userInfo); });
  _connection->setExportedObject(callbacks);
  _connection->setInterruptionHandler([this] { _epoch = nullptr; });
  _connection->setInvalidationHandler([this] { _epoch = nullptr; });
  _isConstructing = true;
  _connection->stayConnected([this] { didConnect(); });
  _connection->waitForDeliveries();
  // Unless this thread has waited for the counters already.
  if (_isConstructing.exchange(false)) (void)_counterRequests.waitFor(kPatience);
}

// The counters are asked for last, so that once they are here no post can be missed any more. The constructing thread
// waits for them anyway, so when it is the one that connects it asks for them itself: the reply then wakes no thread.
// Should they not come in time, they are asked for again, and taken whenever they come.
void Client::didConnect() {
  std::unique_lock lock(_mutex);
  for (const auto& entry : _tokensByTopic) {
    _connection->callAsync(subscribe, entry.first,
                           [topic = entry.first](Result<> outcome) { logRefusal("observe", topic, outcome); });
  }
  _counterRequests.enter();
  lock.unlock();
  if (_isConstructing.exchange(false)) {
    Result<FileDescriptor> memory = _connection->callWithTimeout(kPatience, copyCounters);
    if (!memory.is(Errno::TimedOut)) return adoptCounters(std::move(memory));
  }
  _connection->callAsync(copyCounters, [this](Result<FileDescriptor> memory) { adoptCounters(std::move(memory)); });
}

void Client::adoptCounters(Result<FileDescriptor> memory) {
  if (auto counters = std::move(memory).and_then(Counters::adopt)) {
    beginEpoch(std::move(*counters));
  } else {
    QD_LOG_NOTICE(kPlatformLog, "Could not map the notification counters: %@", counters.error());
  }
  _counterRequests.leave();
}

void Client::beginEpoch(Counters counters) {
  std::unique_lock lock(_mutex);
  _epochs.push_back({std::move(counters), _epochs.size() * kStampsPerEpoch});
  _epoch = &_epochs.back();
  for (const auto& [token, observer] : _observers) {
    if (observer->isToldOfOutages) observer->notify(std::nullopt);
  }
  const auto missed = std::exchange(_postsDuringOutage, {});
  lock.unlock();
  for (const Topic& topic : missed) postAgain(topic);
}

void Client::post(const Topic& topic, std::optional<Dictionary> userInfo) {
  const Result<> outcome = _connection->callWithTimeout(kPatience, notifications::post, topic, userInfo);
  logRefusal("post", topic, outcome);
  if (!outcome && topic.first == Kind::System) {
    countUnshared(Counters::slotFor(topic.second));
    if (isOutage(outcome)) postAgain(topic);
  }
  deliver(topic, userInfo);
}

void Client::countUnshared(uint32_t slot) {
  UnsharedCounts* counts = _unsharedCounts.load(std::memory_order_acquire);
  if (!counts) {
    auto made = std::make_unique<UnsharedCounts>();
    counts = _unsharedCounts.compare_exchange_strong(counts, made.get(), std::memory_order_acq_rel) ? made.release()
                                                                                                    : counts;
  }
  ++(*counts)[slot];
}

// After a restart of platformd, a reader may be back sooner than the writer. Were the writer's post lost in that gap,
// the reader would trust what it has for good.
void Client::postAgain(const Topic& topic) {
  const std::lock_guard lock(_mutex);
  if (!_epoch) {
    _postsDuringOutage.insert(topic);
    return;
  }
  _connection->callAsync(notifications::post, topic, std::nullopt, [this, topic](Result<> outcome) {
    if (isOutage(outcome)) postAgain(topic);
  });
}

void Client::deliver(const Topic& topic, const std::optional<Dictionary>& userInfo) {
  const std::lock_guard lock(_mutex);
  const auto entry = _tokensByTopic.find(topic);
  if (entry == _tokensByTopic.end()) return;
  for (const int32_t token : entry->second) _observers.at(token)->notify(userInfo);
}

int32_t Client::observe(Topic topic, Queue queue, DistributedObserver::Handler handler, bool isToldOfOutages) {
  std::unique_lock lock(_mutex);
  do {
    _lastToken = _lastToken % std::numeric_limits<int32_t>::max() + 1;
  } while (_observers.contains(_lastToken));
  const int32_t token = _lastToken;
  _observers[token] = std::make_shared<Observer>(topic, std::move(queue), std::move(handler), isToldOfOutages);
  std::set<int32_t>& tokens = _tokensByTopic[topic];
  const bool isNewTopic = tokens.empty();
  tokens.insert(token);

  // A system notification carries nothing, so its counter can tell platformd whether a post overtook the subscription,
  // which platformd then sends: nobody waits, and no reply wakes a thread. The counter is read under the lock, so that
  // later observers of the topic can count on the subscription that is on its way. A connection that is down
  // subscribes again once it is up.
  if (const Epoch* epoch = _epoch.load(std::memory_order_acquire); epoch && topic.first == Kind::System) {
    if (isNewTopic) {
      _connection->send(subscribeSince, topic, epoch->counters.count(Counters::slotFor(topic.second))).ignore();
    }
    return token;
  }
  lock.unlock();

  // Also when the topic has other observers: their subscription may still be on its way.
  logRefusal("observe", topic, _connection->callWithTimeout(kPatience, subscribe, topic));
  return token;
}

void Client::cancel(int32_t token) {
  decltype(_observers)::node_type entry;  // Destroyed outside the lock.
  const std::lock_guard lock(_mutex);
  entry = _observers.extract(token);
  Observer& observer = *entry.mapped();
  observer.isCancelled = true;
  auto& tokens = _tokensByTopic.at(observer.topic);
  tokens.erase(token);
  if (tokens.empty()) {
    _tokensByTopic.erase(observer.topic);
    _connection->send(unsubscribe, observer.topic).ignore();
  }
}

}  // namespace quodra::notifications
