// One client of the install-progress service, as the service calls it back. Any thread may use it.
#pragma once

#include <quodra/Base/Logs.h>
#include <quodra/Platform/Messages/Connection.h>

namespace quodra {

class QDInstallProgressObserver {
 public:
  explicit QDInstallProgressObserver(const std::shared_ptr<Connection>& connection);

  // Never waits. A client that has gone, or does not read, only loses its own callbacks.
  template <class... Args>
  bool send(const Message<OneWay(Args...)>& message, const std::type_identity_t<Args>&... arguments) const {
    const std::shared_ptr<Connection> connection = _connection.lock();
    if (!connection) return false;
    const Result<> sent = connection->send(message, arguments...);
    if (!sent) QD_LOG_NOTICE(kProgressLog, "Error %@ connecting to observer %@", sent.error(), *this);
    return sent.has_value();
  }

  std::string description() const;

  // Two are the same when they stand for one connection, whether or not that is still there.
  bool operator<(const QDInstallProgressObserver& other) const { return _connection.owner_before(other._connection); }

 private:
  std::weak_ptr<Connection> _connection;
  pid_t _processID;
};

// Serves a new connection to the install-progress service. Anybody may use it.
void acceptInstallProgressClient(const std::shared_ptr<Connection>& connection);

}  // namespace quodra
