// One end of a conversation between two processes. Both ends can send messages (see MessageTarget.h) and export an
// object that receives them. Any thread may use a connection.
//
// What arrives is delivered in order and one at a time: messages, the replies to asynchronous calls, and the handlers
// set below. A delivery may block, or make a synchronous call, and holds up no other connection. It runs at the
// sender's priority.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Platform/Messages/MessageTarget.h>

namespace quodra {

class ProcessIdentity;
class RemoteObject;

class QD_EXPORT Connection : public MessageTarget {
 public:
  // Never fails, and connects at the first message: if there is no such service then, that message fails and the
  // connection is invalidated. Dropping the last reference closes it, once its calls have been answered.
  static std::shared_ptr<Connection> toService(std::string serviceName);

  // One end of a socket pair, whose other end a parent or a child has. It serves `object`, if any, and is invalidated
  // when the other end closes; `onFinished` runs then. The peer is the unknown process.
  static Result<std::shared_ptr<Connection>> overSocket(
      std::string name, FileDescriptor socket, ExportedObject object = {}, Block onFinished = [] {});

  virtual ~Connection() = default;

  virtual const std::string& serviceName() const = 0;

  // The client, as it was when a listener accepted it. On the client's own end this is the unknown process.
  virtual const ProcessIdentity& peer() const = 0;

  // The object and the handlers are released when the connection is invalidated, so they may hold the connection.
  virtual void setExportedObject(ExportedObject object) = 0;

  // Hands each decoded message to `dispatcher`, which runs it when and where it likes, in place of running it at once.
  virtual void setDispatcher(std::function<void(Block invocation)> dispatcher) = 0;

  // The service went away. Until it is back, calls fail with PlatformError::ConnectionInterrupted and one-way messages
  // wait, so the handler can simply send again what the service has to know. Only a client's end is ever interrupted.
  virtual void setInterruptionHandler(std::function<void()> handler) = 0;

  // The connection is finished; on the service's end, that is also how a client's departure shows. Runs once, last.
  virtual void setInvalidationHandler(std::function<void()> handler) = 0;

  // For a service that may come and go: connects now or whenever the service appears, and runs `onConnect` each time.
  // In between, every message fails with PlatformError::ConnectionInterrupted. When it connects at once, `onConnect`
  // has run on the calling thread by the time this returns, unless another thread was delivering.
  virtual void stayConnected(std::function<void()> onConnect) = 0;

  // Connects now, if it has not yet, so that the service gets to know this process while the caller does other work
  // before its first message. A service that is not there fails that message, as it would have without this.
  virtual void connectAhead() = 0;

  // Makes an object the argument of one message. It is kept until the peer lets go of it or goes away.
  virtual RemoteObject lend(ExportedObject object) = 0;

  // A synchronous call returns as soon as its reply arrives, which may be before earlier messages have been handled.
  // This waits for all that has arrived so far. Inside a delivery it returns at once.
  virtual void waitForDeliveries() = 0;

  // Finishes both ends. What was sent still arrives; open calls fail, and messages not yet delivered are dropped.
  virtual void invalidate() = 0;
};

}  // namespace quodra
