// An object in the peer, passed as an argument of a message. Its owner makes one with Connection::lend(); the receiver
// sends messages to it as to a connection, and in one order with the connection's own. Copies share the loan, which
// ends with the last of them. Any thread may use one.
#pragma once

#include <cstdint>
#include <memory>

#include <quodra/Platform/Messages/MessageTarget.h>

namespace quodra {

class QD_EXPORT RemoteObject final : public MessageTarget {
 private:
  friend Coding<RemoteObject>;
  friend parlon::SocketConnection;

  RemoteObject(std::shared_ptr<parlon::SocketConnection> connection, uint64_t id)
      : _connection(std::move(connection)), _id(id) {}

  Route route() const override { return {*_connection, _id}; }

  std::shared_ptr<parlon::SocketConnection> _connection;
  uint64_t _id;
};

// Decoding fails anywhere but among the arguments of a message.
QD_DECLARE_CODING(RemoteObject);

}  // namespace quodra
