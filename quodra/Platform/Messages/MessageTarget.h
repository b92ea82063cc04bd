// Whatever messages can be sent to: a Connection, or a RemoteObject. Any thread may send. Messages arrive in the order
// in which they were sent, and every call ends exactly once, in its reply or in an error.
//
//   Result<URL> target = connection->call(getOverride, url);
//   connection->callAsync(getOverride, url, [](Result<URL> target) { ... });
//   Result<> sent = connection->send(didFail, identifier);
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Messages/ConnectionError.h>
#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

namespace parlon {
class SocketConnection;
}

class QD_EXPORT MessageTarget {
 public:
  // Waits for the reply. What else arrives meanwhile is delivered on another thread.
  template <class R, class... Args>
  Result<R> call(const Message<R(Args...)>& message, const std::type_identity_t<Args>&... arguments) const {
    return callWithTimeout(kForever, message, arguments...);
  }

  // Gives up with Errno::TimedOut. The peer may still act on the message.
  template <class R, class... Args>
  Result<R> callWithTimeout(Seconds timeout, const Message<R(Args...)>& message,
                            const std::type_identity_t<Args>&... arguments) const {
    static_assert(!std::is_same_v<R, OneWay>, "a one-way message is sent, not called");
    return decodeReply<R>(callEncoded(message.name, encodeArguments(arguments...), timeout));
  }

  // Takes the arguments and then the completion, `void(Result<R>)`, which runs as one of the connection's deliveries.
  template <class R, class... Args, class... ArgumentsAndCompletion>
  void callAsync(const Message<R(Args...)>& message, ArgumentsAndCompletion&&... rest) const {
    static_assert(!std::is_same_v<R, OneWay>, "a one-way message is sent, not called");
    const auto start = [&](const Args&... arguments, UniqueFunction<void(Result<R>)> completion) {
      callEncodedAsync(message.name, encodeArguments(arguments...),
                       [completion = std::move(completion)](Result<Archive> reply) {
                         completion(decodeReply<R>(std::move(reply)));
                       });
    };
    start(std::forward<ArgumentsAndCompletion>(rest)...);
  }

  // Never waits. Success means that the message is on its way, not that it was handled.
  template <class... Args>
  Result<> send(const Message<OneWay(Args...)>& message, const std::type_identity_t<Args>&... arguments) const {
    return sendEncoded(message.name, encodeArguments(arguments...));
  }

 protected:
  struct Route {
    parlon::SocketConnection& connection;
    uint64_t object;
  };
  virtual Route route() const = 0;

  ~MessageTarget() = default;

 private:
  template <class... Args>
  static Result<Archive> encodeArguments(const Args&... arguments) {
    return encodeArchive(std::tie(arguments...));
  }

  template <class R>
  static Result<R> decodeReply(Result<Archive> reply) {
    if (!reply) return fail(std::move(reply.error()));
    if constexpr (std::is_void_v<R>) {
      return {};
    } else {
      return decodeArchive<R>(*reply);
    }
  }

  Result<Archive> callEncoded(std::string_view name, Result<Archive> arguments, Seconds timeout) const;
  void callEncodedAsync(std::string_view name, Result<Archive> arguments,
                        UniqueFunction<void(Result<Archive>)> completion) const;
  Result<> sendEncoded(std::string_view name, Result<Archive> arguments) const;
};

}  // namespace quodra
