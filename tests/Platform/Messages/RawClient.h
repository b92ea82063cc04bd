// A client that speaks to a service in frames, or in anything else, and reads only what it is asked to: for the tests
// of what a peer that breaks the rules can make a service do.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <quodra/Platform/Messages/Transport/Frame.h>
#include <quodra/Platform/Queues/Poll.h>
#include <tests/Platform/Messages/EchoService.h>

namespace quodra::test {

class RawClient {
 public:
  explicit RawClient(const std::string& service = kService) : _socket(must(ServiceSocket::connect(service))) {}

  void write(ByteView bytes) { must(writeAll(_socket.get(), bytes)); }

  // False when the service has not taken all of it within `patience`.
  bool write(parlon::Frame frame, Seconds patience = Seconds(30)) {
    _writer.enqueue(std::move(frame));
    while (_writer.flush(_socket.get()) && _writer.backlog() > 0) {
      if (!waitForDescriptor(_socket.get(), POLLOUT, deadlineAfter(patience))) return false;
    }
    return true;
  }

  std::optional<parlon::FrameKind> nextAnswer() {
    std::vector<parlon::Frame> frames;
    while (frames.empty() && waitForDescriptor(_socket.get(), POLLIN, deadlineAfter(kForever))) {
      if (!_reader.read(_socket.get(), frames)) return std::nullopt;
    }
    return frames.front().header.kind;
  }

  // The kind of the answer that has come, which is left unread in the socket.
  std::optional<parlon::FrameKind> peekAnswer() const {
    parlon::FrameHeader header{};
    if (!waitForDescriptor(_socket.get(), POLLIN, deadlineAfter(Seconds(30)))) return std::nullopt;
    if (::recv(_socket.get(), &header, sizeof header, MSG_PEEK) != ssize_t{sizeof header}) return std::nullopt;
    return header.kind;
  }

  bool isCutOff(Seconds patience = Seconds(30)) const {
    return waitForDescriptor(_socket.get(), POLLRDHUP, deadlineAfter(patience));
  }

 private:
  FileDescriptor _socket;
  parlon::FrameReader _reader;
  parlon::FrameWriter _writer;
};

}  // namespace quodra::test
