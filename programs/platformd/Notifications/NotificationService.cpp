#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <programs/platformd/Notifications/NotificationService.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Notifications/NotificationCounters.h>
#include <quodra/Platform/Notifications/NotificationProtocol.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra::platformd {
namespace {

using notifications::Counters;
using notifications::Kind;
using notifications::Topic;

// The system's own notifications whose user information tells another user nothing that the registry would not
// answer her: which plug-ins come and go, and whether installs use the network.
constexpr std::string_view kOpenNotifications[] = {
    "com.zorvel.Quodra.pluginsregistered",
    "com.zorvel.Quodra.pluginsunregistered",
    "com.zorvel.Quodra.pluginswillberemoved",
    "com.qdinstallprogress.networkusagechanged",
};

// The registry does not tell another user which applications are installed, so neither does the user information of
// the system's own notifications, which mostly names them: her processes hear of the post, without it. The owner's
// processes and user 0's hear everything, sandboxed or not: among one user's processes a sandbox confines nobody.
bool mayHearUserInfo(const Topic& topic, const ProcessIdentity& subscriber) {
  if (!notifications::isReservedName(topic.second)) return true;
  if (std::find(std::begin(kOpenNotifications), std::end(kOpenNotifications), topic.second) !=
      std::end(kOpenNotifications)) {
    return true;
  }
  return isTrustedUser(subscriber.credentials().user);
}

// What all peers share. Any thread may use it.
class Exchange {
 public:
  explicit Exchange(Counters counters) : _counters(std::move(counters)) {}

  const Counters& counters() const { return _counters; }

  // Answers the count of a system notification at the moment the subscriber joined.
  uint64_t subscribe(const Topic& topic, const Connection& subscriber) {
    const std::lock_guard lock(_mutex);
    _subscribers[topic].insert(&subscriber);
    return topic.first == Kind::System ? _counters.count(Counters::slotFor(topic.second)) : 0;
  }

  void unsubscribe(const Topic& topic, const Connection& subscriber) {
    const std::lock_guard lock(_mutex);
    auto& subscribers = _subscribers[topic];
    subscribers.erase(&subscriber);
    if (subscribers.empty()) _subscribers.erase(topic);
  }

  // The counter rises first, so that a process that is told of a post also finds it by checking. It rises under the
  // lock, so that the count a subscriber is given holds exactly the posts that it is not told of.
  void post(const Topic& topic, const std::optional<Dictionary>& userInfo, const Connection& poster) {
    const std::lock_guard lock(_mutex);
    if (topic.first == Kind::System) _counters.raise(Counters::slotFor(topic.second));
    const auto entry = _subscribers.find(topic);
    if (entry == _subscribers.end()) return;
    for (const Connection* subscriber : entry->second) {
      if (subscriber == &poster) continue;
      const bool hearsAll = !userInfo || mayHearUserInfo(topic, subscriber->peer());
      subscriber->send(notifications::didPost, topic, hearsAll ? userInfo : std::nullopt).ignore();
    }
  }

 private:
  Counters _counters;
  std::mutex _mutex;
  std::map<Topic, std::set<const Connection*>> _subscribers;
};

// One connection's receiver. It is released, and its subscriptions with it, when the connection ends.
class Peer {
 public:
  Peer(std::shared_ptr<Exchange> exchange, std::shared_ptr<Connection> connection)
      : _exchange(std::move(exchange)), _connection(std::move(connection)) {}

  ~Peer() {
    for (const Topic& topic : _topics) _exchange->unsubscribe(topic, *_connection);
  }

  Result<FileDescriptor> copyCounters() const { return _exchange->counters().share(); }

  Result<> subscribe(const Topic& topic) { return subscribeCounted(topic).status(); }

  void subscribeSince(const Topic& topic, uint64_t seen) {
    const Result<uint64_t> count =
        topic.first == Kind::System ? subscribeCounted(topic) : Result<uint64_t>(fail(Errno::InvalidArgument));
    if (!count) {
      // Once for each connection, so that a peer cannot fill the log with refusals.
      if (!std::exchange(_hasLoggedRefusal, true)) {
        QD_LOG_NOTICE(kPlatformLog, "Refused a subscription to notification %@ of process %d: %@", topic.second,
                      _connection->peer().processID(), count.error());
      }
    } else if (*count != seen) {
      _connection->send(notifications::didPost, topic, std::nullopt).ignore();
    }
  }

  Result<uint64_t> subscribeCounted(const Topic& topic) {
    QD_TRY(validate(topic));
    if (_topics.size() == notifications::kMaxSubscriptionsPerConnection && !_topics.contains(topic)) {
      return fail(Errno::QuotaExceeded);
    }
    _topics.insert(topic);
    return _exchange->subscribe(topic, *_connection);
  }

  void unsubscribe(const Topic& topic) {
    if (_topics.erase(topic)) _exchange->unsubscribe(topic, *_connection);
  }

  Result<> post(const Topic& topic, const std::optional<Dictionary>& userInfo) const {
    QD_TRY(validate(topic));
    if (topic.first == Kind::System && userInfo) return fail(Errno::InvalidArgument);
    if (notifications::isReservedName(topic.second) && _connection->peer().isSandboxed()) {
      return fail(Errno::NotPermitted);
    }
    _exchange->post(topic, userInfo, *_connection);
    return {};
  }

 private:
  static Result<> validate(const Topic& topic) {
    if (topic.first > Kind::Distributed) return fail(Errno::InvalidArgument);
    if (topic.second.size() > notifications::kMaxNameSize) return fail(Errno::NameTooLong);
    return {};
  }

  const std::shared_ptr<Exchange> _exchange;
  const std::shared_ptr<Connection> _connection;
  std::set<Topic> _topics;
  bool _hasLoggedRefusal = false;
};

class NotificationService final : public Service {
 public:
  NotificationService(Listener listener, Counters counters) : _listener(std::move(listener)) {
    Interface<Peer> interface;
    interface.on(notifications::copyCounters, &Peer::copyCounters)
        .on(notifications::subscribe, &Peer::subscribe)
        .on(notifications::subscribeSince, &Peer::subscribeSince)
        .on(notifications::unsubscribe, &Peer::unsubscribe)
        .on(notifications::post, &Peer::post);
    _listener.resume([interface, exchange = std::make_shared<Exchange>(std::move(counters))](
                         const std::shared_ptr<Connection>& connection) {
      connection->setExportedObject(interface.boundTo(std::make_shared<Peer>(exchange, connection)));
      return true;
    });
  }

 private:
  Listener _listener;
};

}  // namespace

StartedService startNotificationService() {
  Listener listener = QD_TRY(Listener::bind(notifications::kServiceName));
  Counters counters = QD_TRY(Counters::create());
  return std::make_unique<NotificationService>(std::move(listener), std::move(counters));
}

}  // namespace quodra::platformd
