// What the daemon's services share: who is asking, and where and when a message runs. A service is an interface, a
// function that accepts a connection, and a row in the table of Listeners.cpp.
//
//   Result<URL> getOverride(_QDDClient& client, const URL& url);
//
//   void acceptExampleClient(const std::shared_ptr<Connection>& connection) {
//     static const auto& interface = *new ClientInterface(ClientInterface().on(messages::getOverride, getOverride));
//     serveClient(connection, interface, *_QDDatabaseGetAccessQueue());
//   }
#pragma once

#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Process/AuditToken.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

// The first parameter of every handler. Work that outlives the handler keeps a copy. Any thread may use it.
class _QDDClient {
 public:
  explicit _QDDClient(std::shared_ptr<Connection> connection) : _connection(std::move(connection)) {}

  const std::shared_ptr<Connection>& ParlonConnection() const { return _connection; }

  // For the checks of Base/Entitlements.h. Never null.
  const Connection* peer() const { return _connection.get(); }

  const AuditToken& auditToken() const;
  pid_t processID() const;
  bool isEntitled(std::string_view entitlement) const;

 private:
  std::shared_ptr<Connection> _connection;
};

using ClientInterface = Interface<_QDDClient>;

// Each message waits until seeding is done, which holds up only its own connection. It then runs as a plain block of
// `queue`, inside a keep-alive transaction, at its sender's priority but at least at the default. A message that finds
// a rebuild begun by then waits for its end too.
void serveClient(const std::shared_ptr<Connection>& connection, const ClientInterface& interface, const Queue& queue);

// Each message runs at once on the connection's own queue, during seeding too.
void serveClient(const std::shared_ptr<Connection>& connection, const ClientInterface& interface);

}  // namespace quodra
