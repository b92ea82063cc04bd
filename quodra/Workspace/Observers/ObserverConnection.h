// The process's one connection to the daemon's install-progress service. Over it the process observes, and reports what
// it has installed. It is made at first use, and never in a process whose sandbox forbids the service: what such a
// process sends goes nowhere. Any thread may use it.
//
//   ObserverConnection::shared().send(messages::sendNotification, ObserverNotification::DidInstall, {proxy}, true);
#pragma once

#include <mutex>

#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Workspace/Observers/Messages.h>

namespace quodra {

class QDApplicationWorkspaceRemoteObserver;

class ObserverConnection {
 public:
  static ObserverConnection& shared();

  template <class... Args>
  void send(const Message<OneWay(Args...)>& message, const std::type_identity_t<Args>&... arguments) {
    const std::lock_guard lock(_mutex);
    if (establishConnection()) noteOutcome(_connection->send(message, arguments...));
  }

  // Waits for the reply, and drops it.
  template <class R, class... Args>
  void call(const Message<R(Args...)>& message, const std::type_identity_t<Args>&... arguments) {
    const std::shared_ptr<Connection> connection = currentConnection();
    if (!connection) return;
    if (const Result<R> reply = connection->call(message, arguments...); !reply) logFailure(reply.error());
  }

  // Returns when the service has handled all that was sent before.
  void ping(Seconds timeout = kForever);

  // Has the service call the remote observer, also after the daemon has restarted. Without `needsDaemon` it only notes
  // that nothing has to be asked for.
  void startObserving(bool needsDaemon);
  // Also ends the connection; the next use makes another.
  void stopObserving();

  // If there are observers of which the service may not know, this tells it first.
  QDApplicationWorkspaceRemoteObserver& remoteObserver();

 private:
  ObserverConnection();

  std::shared_ptr<Connection> currentConnection();
  void wasInterrupted(const std::shared_ptr<Connection>& connection);
  void wasInvalidated(const std::shared_ptr<Connection>& connection);
  static void logFailure(const Error& error);

  // With the lock held.
  bool establishConnection();
  void registerWithDaemon();
  void noteOutcome(const Result<>& sent);

  const std::string _serviceName;
  const bool _mayLookUpService;

  std::mutex _mutex;
  std::shared_ptr<Connection> _connection;
  bool _observingqdd = false;  // Whether the service knows all that it has to of this process's observers.
};

}  // namespace quodra
