/*
 * Passes progress between processes: publishers put values on a shared Board under a category, and
 * the subscribers of that category are told of each change. Every connection has a Peer, which
 * checks sizes and its own limits, remembers what it has put on the board, and takes it off again
 * when it is destroyed. The Board decides who owns a publication, counts what each user holds, and
 * sends the messages. Steering requests travel the other way, from any permitted peer to the
 * publisher.
 */
#include <map>
#include <mutex>
#include <set>

#include <programs/platformd/Progress/ProgressService.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Process/UserAccess.h>
#include <quodra/Platform/Progress/ProgressProtocol.h>

namespace quodra::platformd {
namespace {

using progress::PublicationID;
using progress::SubscriptionID;

// The user of a connection's peer.
uid_t userOf(const Connection& connection) { return connection.peer().credentials().user; }

// What all peers share. Any thread may use it. It sends under its lock, which is what keeps the changes in order.
class Board {
 public:
  using Subscriber = std::pair<const Connection*, SubscriptionID>;

  // False when the publication is somebody else's, or its user has as many as it may.
  bool publish(const Connection& publisher, const PublicationID& id, const std::string& category,
               const ProgressValues& values) {
    const std::lock_guard lock(_mutex);
    const auto found = _publications.find(id);
    // Only a new identifier is counted against the user. An update of a known one costs nothing,
    // so it still works at the limit.
    if (found == _publications.end() && !take(publisher, &Holding::publications)) return false;
    Publication& publication = found != _publications.end()
                                   ? found->second
                                   : _publications.emplace(id, Publication{&publisher, category}).first->second;
    // This can only fail for an entry that existed before, so a refusal here leaves nothing
    // counted or added.
    if (publication.publisher != &publisher) return false;
    publication.values = values;
    // The category of the first publication holds. If a progress was published under A and is sent
    // again with B, its subscribers under A hear of it.
    Category& audience = _categories[publication.category];
    audience.publications.insert(id);
    for (const auto& [connection, subscription] : audience.subscribers)
      connection->send(progress::didPublish, subscription, id, values).ignore();
    return true;
  }

  void unpublish(const PublicationID& id) {
    const std::lock_guard lock(_mutex);
    // The identifier must be on the board, which Peer ensures by passing only those it has
    // published. The extracted node keeps the publisher and the category readable after the entry
    // has left the map.
    const auto publication = _publications.extract(id);
    give(*publication.mapped().publisher, &Holding::publications);
    const auto category = _categories.find(publication.mapped().category);
    for (const auto& [connection, subscription] : category->second.subscribers)
      connection->send(progress::didUnpublish, subscription, id).ignore();
    category->second.publications.erase(id);
    dropIfUnused(category);
  }

  // False when the subscriber's user has as many as it may.
  bool subscribe(const Subscriber& subscriber, const std::string& category) {
    const std::lock_guard lock(_mutex);
    if (!take(*subscriber.first, &Holding::subscriptions)) return false;
    Category& audience = _categories[category];
    audience.subscribers.insert(subscriber);
    // The newcomer is told of what is already there under the same lock that added it, so no
    // publication can slip in between and be missed or told twice.
    for (const PublicationID& id : audience.publications)
      subscriber.first->send(progress::didPublish, subscriber.second, id, _publications.at(id).values).ignore();
    return true;
  }

  void unsubscribe(const Subscriber& subscriber, const std::string& name) {
    const std::lock_guard lock(_mutex);
    // The pair must be subscribed to this very category. That also guarantees that the category
    // exists, since one with a subscriber is never dropped.
    const auto category = _categories.find(name);
    category->second.subscribers.erase(subscriber);
    give(*subscriber.first, &Holding::subscriptions);
    dropIfUnused(category);
  }

  // False when the sender may not steer that progress: only its publisher's user and the daemons' may.
  bool control(const Connection& sender, const PublicationID& id, ProgressControl control) {
    const std::lock_guard lock(_mutex);
    const auto entry = _publications.find(id);
    // A progress that is gone is no refusal: it may have ended while the request was under way,
    // and the sender should not be logged for that.
    if (entry == _publications.end()) return true;
    const Connection& publisher = *entry->second.publisher;
    const uid_t user = userOf(sender);
    if (user != userOf(publisher) && !isTrustedUser(user)) return false;
    publisher.send(progress::control, id, control).ignore();
    return true;
  }

 private:
  struct Publication {
    // Not owned. The publisher's Peer holds the connection and unpublishes in its destructor,
    // before it lets go of it.
    const Connection* publisher;
    std::string category;
    ProgressValues values{};
  };
  // Exists only while it has a publication or a subscriber; dropIfUnused() removes it after the
  // last of either.
  struct Category {
    std::set<PublicationID> publications;
    // Each connection picks its own subscription identifiers, so only the pair with the connection
    // is unique.
    std::set<Subscriber> subscribers;
  };
  using Categories = std::map<std::string, Category>;
  // What one user other than the daemons' holds, over all its connections.
  struct Holding {
    size_t publications = 0;
    size_t subscriptions = 0;
  };

  // Counts one more for the connection's user, if it may have one more. The daemons' users are bound per connection.
  bool take(const Connection& connection, size_t Holding::*count) {
    const uid_t user = userOf(connection);
    if (isTrustedUser(user)) return true;
    size_t& held = _holdings[user].*count;
    // The limit for one connection serves here as the limit for all of a user's connections
    // together, separately for publications and subscriptions.
    if (held >= progress::kMaxPerConnection) return false;
    ++held;
    return true;
  }

  void give(const Connection& connection, size_t Holding::*count) {
    const auto holding = _holdings.find(userOf(connection));
    // Trusted users are never counted by take(), so they have nothing to give back.
    if (holding == _holdings.end()) return;
    --(holding->second.*count);
    // An account goes when both counts reach zero, so the map holds no users who have nothing on
    // the board.
    if (holding->second.publications == 0 && holding->second.subscriptions == 0) _holdings.erase(holding);
  }

  void dropIfUnused(Categories::iterator category) {
    if (category->second.publications.empty() && category->second.subscribers.empty()) _categories.erase(category);
  }

  std::mutex _mutex;
  std::map<PublicationID, Publication> _publications;
  Categories _categories;
  std::map<uid_t, Holding> _holdings;
};

// One connection's receiver. It is released when the connection ends, and takes what it had on the board with it.
class Peer {
 public:
  Peer(std::shared_ptr<Board> board, std::shared_ptr<Connection> connection)
      : _board(std::move(board)), _connection(std::move(connection)) {}

  ~Peer() {
    // Subscriptions go first, so that a peer subscribed to its own category is not sent word of
    // its own publications ending.
    for (const auto& [id, category] : _subscriptions) _board->unsubscribe({_connection.get(), id}, category);
    for (const PublicationID& id : _publications) _board->unpublish(id);
  }

  void publish(const PublicationID& id, const std::string& category, const ProgressValues& values) {
    const bool hasRoom = _publications.size() < progress::kMaxPerConnection || _publications.contains(id);
    // The board is asked last, once the cheaper refusals are ruled out, and the identifier is
    // remembered only if it agrees. So _publications names only what this connection owns.
    if (hasRoom && isSmallEnough(category, values) && _board->publish(*_connection, id, category, values)) {
      _publications.insert(id);
    } else if (!std::exchange(_hasLoggedRefusal, true)) {
      QD_LOG_ERROR(kPlatformLog, "Refused to publish a progress that is too large, one too many or not its sender's.");
    }
  }

  void unpublish(const PublicationID& id) {
    // An identifier that this connection has not published is ignored, which keeps a peer from
    // removing another's progress.
    if (_publications.erase(id)) _board->unpublish(id);
  }

  Result<> subscribe(SubscriptionID id, const std::string& category) {
    // A repeated identifier succeeds and changes nothing, even if it names another category: the
    // first subscription stays.
    if (_subscriptions.contains(id)) return {};
    if (category.size() > progress::kMaxCategorySize) return fail(Errno::NameTooLong);
    // The first test is what bounds trusted users, whom the board does not count.
    if (_subscriptions.size() == progress::kMaxPerConnection || !_board->subscribe({_connection.get(), id}, category))
      return fail(Errno::QuotaExceeded);
    _subscriptions.emplace(id, category);
    return {};
  }

  void unsubscribe(SubscriptionID id) {
    // The stored category is handed back because the board finds a subscription through it.
    if (const auto entry = _subscriptions.extract(id)) _board->unsubscribe({_connection.get(), id}, entry.mapped());
  }

  void control(const PublicationID& id, ProgressControl control) {
    if (!_board->control(*_connection, id, control) && !std::exchange(_hasLoggedControl, true))
      QD_LOG_ERROR(kPlatformLog, "Refused a request to steer a progress of another user's.");
  }

 private:
  static bool isSmallEnough(const std::string& category, const ProgressValues& values) {
    // The values are encoded just to measure them, and values that cannot be encoded count as too
    // large.
    const Result<Archive> encoded = encodeArchive(values);
    return category.size() <= progress::kMaxCategorySize && encoded &&
           encoded->bytes.size() <= progress::kMaxEncodedValuesSize;
  }

  const std::shared_ptr<Board> _board;
  const std::shared_ptr<Connection> _connection;
  std::set<PublicationID> _publications;
  std::map<SubscriptionID, std::string> _subscriptions;
  // Each kind of refusal is logged once for a connection. With separate flags, one kind does not
  // silence the other.
  bool _hasLoggedRefusal = false;
  bool _hasLoggedControl = false;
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
    // The handler holds the one board, and each Peer shares it, so it lasts as long as any of
    // them.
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
