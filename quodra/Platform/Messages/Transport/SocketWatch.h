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

  enum class Trigger : uint8_t {
    // Each arming gives at most one call, and the watch is deaf until it is armed again.
    Once,
    // An armed watch stays armed, and calls whenever one of its events newly arrives: more bytes to read, more room to
    // write, a hang-up. What was there before the last call is not reported again, so the handler must take all of
    // it, or arm the watch anew, which looks at the socket once more.
    OnArrival,
  };

  // The watch starts unarmed. The socket must outlive it.
  static Result<SocketWatch> create(int socket, Handler handler, Trigger trigger = Trigger::Once);

  SocketWatch(SocketWatch&& other) noexcept
      : _socket(other._socket), _id(std::exchange(other._id, 0)), _trigger(other._trigger) {}
  ~SocketWatch();

  // Asks for calls at these epoll events, as the trigger says. A hang-up may be reported unasked.
  void arm(uint32_t events) const;

 private:
  SocketWatch(int socket, uint64_t id, Trigger trigger) : _socket(socket), _id(id), _trigger(trigger) {}

  int _socket;
  uint64_t _id;
  Trigger _trigger;
};

}  // namespace quodra::parlon
