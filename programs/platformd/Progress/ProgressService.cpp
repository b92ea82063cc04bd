#include <map>
#include <mutex>
#include <set>

#include <programs/platformd/Progress/ProgressService.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Progress/ProgressProtocol.h>

namespace quodra::platformd {
namespace {

using progress::PublicationID;
using progress::SubscriptionID;

// What all peers share. Any thread may use it. It sends under its lock, which is what keeps the changes in order.
class Board {
 public:
  using Subscriber = std::pair<const Connection*, SubscriptionID>;

  // False when the publication is somebody else's.
  bool publish(const Connection& publisher, const PublicationID& id, const std::string& category,
               const ProgressValues& values) {
    const std::lock_guard lock(_mutex);
    Publication& publication = _publications.try_emplace(id, Publication{&publisher, category}).first->second;
    if (publication.publisher != &publisher) return false;
    publication.values = values;
    Category& audience = _categories[publication.category];
    audience.publications.insert(id);
    for (const auto& [connection, subscription] : audience.subscribers)
      connection->send(progress::didPublish, subscription, id, values).ignore();
    return true;
  }

  void unpublish(const PublicationID& id) {
    const std::lock_guard lock(_mutex);
    const auto category = _categories.find(_publications.extract(id).mapped().category);
    for (const auto& [connection, subscription] : category->second.subscribers)
      connection->send(progress::didUnpublish, subscription, id).ignore();
    category->second.publications.erase(id);
    dropIfUnused(category);
  }

  void subscribe(const Subscriber& subscriber, const std::string& category) {
    const std::lock_guard lock(_mutex);
    Category& audience = _categories[category];
    audience.subscribers.insert(subscriber);
    for (const PublicationID& id : audience.publications)
      subscriber.first->send(progress::didPublish, subscriber.second, id, _publications.at(id).values).ignore();
  }

  void unsubscribe(const Subscriber& subscriber, const std::string& name) {
    const std::lock_guard lock(_mutex);
    const auto category = _categories.find(name);
    category->second.subscribers.erase(subscriber);
    dropIfUnused(category);
  }

  void control(const PublicationID& id, ProgressControl control) {
    const std::lock_guard lock(_mutex);
    const auto entry = _publications.find(id);
    if (entry != _publications.end()) entry->second.publisher->send(progress::control, id, control).ignore();
  }

 private:
  struct Publication {
    const Connection* publisher;
    std::string category;
    ProgressValues values{};
  };
  struct Category {
    std::set<PublicationID> publications;
    std::set<Subscriber> subscribers;
  };
  using Categories = std::map<std::string, Category>;

  void dropIfUnused(Categories::iterator category) {
    if (category->second.publications.empty() && category->second.subscribers.empty()) _categories.erase(category);
  }

  std::mutex _mutex;
  std::map<PublicationID, Publication> _publications;
  Categories _categories;
};

// One connection's receiver. It is released when the connection ends, and takes what it had on the board with it.
class Peer {
 public:
  Peer(std::shared_ptr<Board> board, std::shared_ptr<Connection> connection)
      : _board(std::move(board)), _connection(std::move(connection)) {}

  ~Peer() {
    for (const auto& [id, category] : _subscriptions) _board->unsubscribe({_connection.get(), id}, category);
    for (const PublicationID& id : _publications) _board->unpublish(id);
  }

  void publish(const PublicationID& id, const std::string& category, const ProgressValues& values) {
    const bool hasRoom = _publications.size() < progress::kMaxPerConnection || _publications.contains(id);
    if (hasRoom && isSmallEnough(category, values) && _board->publish(*_connection, id, category, values)) {
      _publications.insert(id);
    } else if (!std::exchange(_hasLoggedRefusal, true)) {
      QD_LOG_ERROR(kPlatformLog, "Refused to publish a progress that is too large, one too many or not its sender's.");
    }
  }

  void unpublish(const PublicationID& id) {
    if (_publications.erase(id)) _board->unpublish(id);
  }

  Result<> subscribe(SubscriptionID id, const std::string& category) {
    if (_subscriptions.contains(id)) return {};
    if (category.size() > progress::kMaxCategorySize) return fail(Errno::NameTooLong);
    if (_subscriptions.size() == progress::kMaxPerConnection) return fail(Errno::QuotaExceeded);
    _subscriptions.emplace(id, category);
    _board->subscribe({_connection.get(), id}, category);
    return {};
  }

  void unsubscribe(SubscriptionID id) {
    if (const auto entry = _subscriptions.extract(id)) _board->unsubscribe({_connection.get(), id}, entry.mapped());
  }

  void control(const PublicationID& id, ProgressControl control) { _board->control(id, control); }

 private:
  static bool isSmallEnough(const std::string& category, const ProgressValues& values) {
    const Result<Archive> encoded = encodeArchive(values);
    return category.size() <= progress::kMaxCategorySize && encoded &&
           encoded->bytes.size() <= progress::kMaxEncodedValuesSize;
  }

  const std::shared_ptr<Board> _board;
  const std::shared_ptr<Connection> _connection;
  std::set<PublicationID> _publications;
  std::map<SubscriptionID, std::string> _subscriptions;
  bool _hasLoggedRefusal = false;
};

class ProgressService final : public Service {
 public:
  explicit ProgressService(Listener listener) : _listener(std::move(listener)) {
    Interface<Peer> interface;
    interface.on(progress::publish, &Peer::publish)
        .on(progress::unpublish, &Peer::unpublish)
        .on(progress::subscribe, &Peer::subscribe)
        .on(progress::unsubscribe, &Peer::unsubscribe)
        .on(progress::control, &Peer::control);
    _listener.resume([interface, board = std::make_shared<Board>()](const std::shared_ptr<Connection>& connection) {
      connection->setExportedObject(interface.boundTo(std::make_shared<Peer>(board, connection)));
      return true;
    });
  }

 private:
  Listener _listener;
};

}  // namespace

StartedService startProgressService() {
  Listener listener = QD_TRY(Listener::bind(progress::kServiceName));
  return std::make_unique<ProgressService>(std::move(listener));
}

}  // namespace quodra::platformd
