// Runs a handler when a socket is ready, on the very thread that saw it: a message is read, handled and answered with
// no thread switch, which a DescriptorSource and its queue would cost. The handler may block, since another thread
// takes over the watching first. Any thread may arm a watch.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <quodra/Platform/Core/Error.h>

namespace quodra::parlon {

class SocketWatch {
 public:
  // Gets the epoll events. It may still be called just after the watch has gone, so it must hold its owner weakly.
  using Handler = std::function<void(uint32_t events)>;

  // The watch starts unarmed. The socket must outlive it.
  static Result<SocketWatch> create(int socket, Handler handler);

  SocketWatch(SocketWatch&& other) noexcept : _socket(other._socket), _id(std::exchange(other._id, 0)) {}
  ~SocketWatch();

  // Asks for one call, at the next of these epoll events. A hang-up may be reported unasked.
  void arm(uint32_t events) const;

 private:
  SocketWatch(int socket, uint64_t id) : _socket(socket), _id(id) {}

  int _socket;
  uint64_t _id;
};

}  // namespace quodra::parlon
