#include <map>

#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>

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
    return _QDLazyLoadObjectForKey(_connections, key, _queue, [&] { return connect(key, service.serviceName()); });
  }

 private:
  // The daemon learns who a peer is when it connects, so each user has a connection of their own.
  using Key = std::pair<QDDConnectionType, uid_t>;

  std::shared_ptr<Connection> connect(Key key, std::string serviceName) {
    auto connection = Connection::toService(std::move(serviceName));
    connection->setInterruptionHandler([this, key, connection] {
      forget(key, connection, "interruption");
      connection->invalidate();
    });
    connection->setInvalidationHandler([this, key, connection] { forget(key, connection, "invalidation"); });
    return connection;
  }

  // By the time of a second event the key may already belong to a new connection.
  void forget(Key key, const std::shared_ptr<Connection>& connection, std::string_view event) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: disconnect event (%{public}@) received for service %{public}@", event,
                 connection->serviceName());
    _queue.syncBarrier([&] {
      const auto entry = _connections.find(key);
      if (entry != _connections.end() && entry->second == connection) _connections.erase(entry);
    });
  }

  const Queue _queue = Queue::concurrent("com.zorvel.quodra.QDDService.serverConnections");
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
