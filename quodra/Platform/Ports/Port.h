// A port is a one-way queue of messages, with one receiver and any number of senders in any process. Underneath it is
// a pair of sequenced-packet sockets. Both ends are handles: copies share one end, which closes with the last of them.
// Any thread may send; one at a time may receive.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Ports/PortError.h>
#include <quodra/Platform/Queues/Time.h>

namespace quodra {

class PortMessage;

class PortEnd {
 public:
  explicit PortEnd(FileDescriptor socket) : _socket(std::make_shared<const FileDescriptor>(std::move(socket))) {}

  // For a DescriptorSource or a RunLoopSource, whose handler should hold a copy of this end. A receiving end is
  // readable when receive() would not wait; a sending end, once the port is dead.
  int descriptor() const { return _socket->get(); }

  // What stands for this end in a message's bytes. Never 0, and unique in the process while the end is open.
  uint32_t name() const { return static_cast<uint32_t>(descriptor()) + 1; }

 private:
  std::shared_ptr<const FileDescriptor> _socket;
};

class SendPort : public PortEnd {
 public:
  using PortEnd::PortEnd;

  // The port of a PortService, whose process belongs to a trusted user.
  static Result<SendPort> lookUp(std::string_view serviceName);

  // Waits for room in the queue. The message is consumed, so that a port moved into it has left this process. A port
  // whose receiver turned this sender away fails with the receiver's reason.
  Result<> send(PortMessage message, Seconds timeout = kForever) const;

  // Sends a request and waits for its reply. A server that dies or drops the request is ServerDied, or the reason for
  // which it turned this sender away (see ReceivePort::turnAway()); a reply with
  // another ID than the request's plus 100 is ReplyMismatch, and a short reply whose return code is not 0 is that code.
  // The form of any other reply is the caller's to check.
  Result<PortMessage> call(PortMessage request, Seconds timeout = kForever) const;

  // Whether the receiving end is gone.
  bool isDead() const;
};

class ReceivePort : public PortEnd {
 public:
  using PortEnd::PortEnd;

  // The next message. NoSenders comes after the last one, and from then on. A packet that is no message is dropped,
  // and is InvalidData.
  Result<PortMessage> receive(Seconds timeout = Seconds::zero()) const;

  // Tells the sending end why this end is going, before it goes: from then on its sends and calls fail with this POSIX
  // error, where they would only have found the port dead.
  void turnAway(Errno reason) const;
};

// A new port. The receiver hears NoSenders only after `sender` too has been sent away or dropped.
struct Port {
  static Result<Port> create();

  ReceivePort receiver;
  SendPort sender;
};

}  // namespace quodra
