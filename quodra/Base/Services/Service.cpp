#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Daemon/Reachability.h>

namespace quodra {
namespace {

class ConnectionCache {
 public:
  static ConnectionCache& shared() {
    static auto& cache = *new ConnectionCache;
    return cache;
  }

  std::shared_ptr<Connection> connectionTo(const _QDDService& service) {
    const Key key{service.connectionType, _QDDefaults::sharedInstance().proxyUIDForCurrentEffectiveUID()};
    {
      const std::shared_lock lock(_mutex);
      if (const auto entry = _connections.find(key); entry != _connections.end()) return entry->second;
    }
    const std::lock_guard lock(_mutex);
    const auto entry = _connections.find(key);
    if (entry != _connections.end()) return entry->second;
    auto connection = connect(key, service.serviceName());
    if (connection) _connections.emplace(key, connection);
    return connection;
  }

 private:
  // The daemon learns who a peer is when it connects, so each user has a connection of their own.
  using Key = std::pair<QDDConnectionType, uid_t>;

  std::shared_ptr<Connection> connect(Key key, std::string serviceName) {
    auto connection = Connection::toService(std::move(serviceName));
    // A connection is interrupted only once it has reached the service; one invalidated without that never did.
    auto wasInterrupted = std::make_shared<std::atomic<bool>>(false);
    connection->setInterruptionHandler([this, key, connection, wasInterrupted] {
      *wasInterrupted = true;
      forget(key, connection, "interruption");
      connection->invalidate();
    });
    connection->setInvalidationHandler([this, key, connection, wasInterrupted] {
      forget(key, connection, "invalidation");
      if (!*wasInterrupted) explainUnreachable(connection->serviceName());
    });
    return connection;
  }

  void explainUnreachable(const std::string& serviceName) {
    explainUnreachableService(kDefaultLog, "qdd", serviceName);
  }

  // By the time of a second event the key may already belong to a new connection.
  void forget(Key key, const std::shared_ptr<Connection>& connection, std::string_view event) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: disconnect event (%{public}@) received for service %{public}@", event,
                 connection->serviceName());
    const std::lock_guard lock(_mutex);
    const auto entry = _connections.find(key);
    if (entry != _connections.end() && entry->second == connection) _connections.erase(entry);
  }

  // Every call to the daemon looks its connection up. Neither making a connection nor setting its handlers runs one of
  // them, so no handler's forget() waits for the lock of the lookup that made its connection.
  std::shared_mutex _mutex;
  std::map<Key, std::shared_ptr<Connection>> _connections;
};

}  // namespace

std::string _QDDService::serviceName() const {
  return *_QDDefaults::sharedInstance().serviceNameForConnectionType(connectionType);
}

std::shared_ptr<Connection> _QDDService::ParlonConnectionToService() const {
  return ConnectionCache::shared().connectionTo(*this);
}

}  // namespace quodra
