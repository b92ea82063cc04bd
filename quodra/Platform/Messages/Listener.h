// The service's end of the message service: it holds a name and accepts connections to it.
//
//   auto listener = Listener::bind("com.example.service");
//   listener->resume([](const std::shared_ptr<Connection>& connection) {
//     connection->setExportedObject(interface.boundTo(std::make_shared<Client>(connection)));
//     return true;
//   });
//
// One thread uses a listener at a time.
#pragma once

#include <memory>
#include <string_view>

#include <quodra/Platform/Messages/Connection.h>

namespace quodra {

class QD_EXPORT Listener {
 public:
  // Sets up a new connection, before any of its messages is read; false refuses it. It sees one connection at a time,
  // and none from a peer whose sandbox forbids the service.
  using AcceptHandler = UniqueFunction<bool(const std::shared_ptr<Connection>&)>;

  // From now on clients connect and wait. Fails, saying so, when another listener has the name.
  static Result<Listener> bind(std::string_view serviceName);

  Listener(Listener&&) noexcept = default;

  // Interrupts the clients, as the death of the process would, and waits for the handlers that are running.
  ~Listener();

  // Starts accepting; call one of these once. An accepted connection is kept alive until it is invalidated.
  void resume(AcceptHandler shouldAccept);
  void resume(ExportedObject objectForEveryClient);

 private:
  class State;
  explicit Listener(std::shared_ptr<State> state) : _state(std::move(state)) {}

  std::shared_ptr<State> _state;
};

}  // namespace quodra
