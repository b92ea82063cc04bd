// The process's one connection to the daemon's install-progress service. Over it the process observes, and reports what
// it has installed. It is made at first use, and never in a process whose sandbox forbids the service: what such a
// process sends goes nowhere. Any thread may use it.
//
//   ObserverConnection::shared().send(messages::sendNotification, ObserverNotification::DidInstall, {proxy}, true);
#pragma once

#include <mutex>

#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Workspace/Observers/Messages.h>

namespace quodra {

class ObserverConnection {
 public:
  static ObserverConnection& shared();

  template <class... Args>
  void send(const Message<OneWay(Args...)>& message, const std::type_identity_t<Args>&... arguments) {
    sendWith([&](const Connection& connection) { return connection.send(message, arguments...); });
  }

  // Waits for the reply, and drops it.
  template <class R, class... Args>
  void call(const Message<R(Args...)>& message, const std::type_identity_t<Args>&... arguments) {
    const std::shared_ptr<Connection> connection = establishConnection();
    if (!connection) return;
    if (const Result<R> reply = connection->call(message, arguments...); !reply) logFailure(reply.error());
  }

  // Returns when the service has handled all that was sent before.
  void ping();

  // Has the service call this process's remote observer, also after the daemon has restarted.
  void startObserving();
  // The same, unless the service is known to do so already.
  void observeAgainIfForgotten();
  // Also ends the connection; the next use makes another.
  void stopObserving();

 private:
  ObserverConnection() = default;

  std::shared_ptr<Connection> establishConnection();
  void sendWith(FunctionRef<Result<>(const Connection&)> send);
  static void logFailure(const Error& error);

  std::mutex _mutex;
  std::shared_ptr<Connection> _connection;
};

}  // namespace quodra
