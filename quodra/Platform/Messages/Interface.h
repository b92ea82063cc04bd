// The receiving side of messages: which handler takes which. An interface is filled once, by one thread, and can then
// serve any number of connections.
//
//   Interface<Client> interface;
//   interface.on(getOverride, &Client::getOverride);  // Result<URL> getOverride(const URL&)
//   interface.on(rename, &Client::rename);            // void rename(std::string, std::optional<Dictionary>, Reply<>)
//   connection->setExportedObject(interface.boundTo(client));
//
// A handler returns its answer, or takes a Reply as its last parameter and answers when it can. A lambda gets the
// receiver as its first parameter; an Interface<> has no receiver, and is itself the object to export.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Messages/Message.h>
#include <quodra/Platform/Queues/Block.h>

namespace quodra {

// A message that has arrived. It counts against what its sender may have outstanding until it is released.
class QD_EXPORT Request {
 public:
  virtual ~Request() = default;
  virtual void answer(Result<Archive> reply) = 0;
};

// Answers a call, at any time and from any thread. Of its copies the first to answer is heard; when all are dropped
// without an answer the caller gets PlatformError::MessageInvalid.
template <class R = void>
class Reply {
 public:
  explicit Reply(std::shared_ptr<Request> request) : _request(std::move(request)) {}

  void operator()(const Result<R>& result = {}) const {
    if (!result) return _request->answer(fail(result.error()));
    if constexpr (std::is_void_v<R>) {
      _request->answer(Archive{});
    } else {
      _request->answer(encodeArchive(*result));
    }
  }

 private:
  std::shared_ptr<Request> _request;
};

// Handlers together with their receiver. Cheap to copy. As constructed, it knows no message.
class QD_EXPORT ExportedObject {
 public:
  // Decodes a message into the block that handles it.
  Result<Block> makeInvocation(std::string_view name, const Archive& arguments, std::shared_ptr<Request> request) const;

 private:
  template <class>
  friend class Interface;
  using InvocationMaker = std::function<Result<Block>(std::shared_ptr<void>, const Archive&, std::shared_ptr<Request>)>;
  struct Table;

  void add(std::string_view name, InvocationMaker maker);

  std::shared_ptr<const Table> _table;
  std::shared_ptr<void> _receiver;
};

template <class Receiver = void>
class Interface {
 public:
  template <class R, class... Args, class Handler>
  Interface& on(const Message<R(Args...)>& message, Handler handler) {
    _object.add(
        message.name,
        [handler = std::make_shared<const Handler>(std::move(handler))](
            std::shared_ptr<void> receiver, const Archive& archive, std::shared_ptr<Request> request) -> Result<Block> {
          auto arguments = decodeArchive<std::tuple<Args...>>(archive);
          if (!arguments) return fail(std::move(arguments.error()));
          return Block([handler, receiver = std::move(receiver), arguments = std::move(*arguments),
                        request = std::move(request)]() mutable {
            const auto withArguments = [&](Args&... each) {
              if constexpr (std::is_void_v<Receiver>) {
                invoke<R>(request, *handler, std::move(each)...);
              } else {
                invoke<R>(request, *handler, *static_cast<Receiver*>(receiver.get()), std::move(each)...);
              }
            };
            std::apply(withArguments, arguments);
          });
        });
    return *this;
  }

  ExportedObject boundTo(std::shared_ptr<Receiver> receiver) const {
    ExportedObject bound = _object;
    bound._receiver = std::move(receiver);
    return bound;
  }

  operator ExportedObject() const requires std::is_void_v<Receiver> { return _object; }

 private:
  template <class R, class Handler, class... Args>
  static void invoke(const std::shared_ptr<Request>& request, const Handler& handler, Args&&... arguments) {
    if constexpr (std::is_same_v<R, OneWay>) {
      std::invoke(handler, std::forward<Args>(arguments)...);
    } else if constexpr (!std::is_invocable_v<const Handler&, Args...>) {
      std::invoke(handler, std::forward<Args>(arguments)..., Reply<R>(request));
    } else if constexpr (std::is_void_v<std::invoke_result_t<const Handler&, Args...>>) {
      static_assert(std::is_void_v<R>, "the handler neither returns the answer nor takes a Reply");
      std::invoke(handler, std::forward<Args>(arguments)...);
      Reply<R>{request}();
    } else {
      Reply<R>{request}(std::invoke(handler, std::forward<Args>(arguments)...));
    }
  }

  ExportedObject _object;
};

}  // namespace quodra
