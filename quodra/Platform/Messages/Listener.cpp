#include <sys/epoll.h>

#include <map>
#include <mutex>
#include <optional>

#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <quodra/Platform/Messages/Transport/SocketConnection.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {
namespace {

using parlon::SocketConnection;

constexpr Seconds kShortagePause{0.05};

// Tells the client not to try again, and why if that is worth knowing: a client of ours then fails its calls with the
// reason, and an older one just sees the goodbye. If even that fails, it still sees the socket close.
void refuse(const FileDescriptor& socket, std::optional<Errno> reason = std::nullopt) {
  const parlon::FrameHeader header{.kind = parlon::FrameKind::Goodbye};
  auto why = reason ? encodeArchive(makeError(*reason)) : Result<Archive>();
  auto goodbye = why ? parlon::Frame::make(header, {}, std::move(*why)) : fail(why.error());
  parlon::FrameWriter writer;
  writer.enqueue(goodbye ? std::move(*goodbye) : parlon::Frame{header});
  (void)writer.flush(socket.get());
}

}  // namespace

class Listener::State : public std::enable_shared_from_this<State> {
 public:
  State(std::string_view name, ServiceSocket socket) : _name(name), _socket(std::move(socket)) {}

  Result<> watchSocket() {
    auto onReady = [weakSelf = weak_from_this()](uint32_t) {
      if (const auto self = weakSelf.lock()) self->acceptOne();
    };
    _watch.emplace(QD_TRY(parlon::SocketWatch::create(_socket->descriptor(), std::move(onReady))));
    return {};
  }

  void resume(AcceptHandler shouldAccept) {
    const std::lock_guard lock(_mutex);
    _shouldAccept = std::move(shouldAccept);
    _watch->arm(EPOLLIN);
  }

  void stop() {
    std::unique_lock lock(_mutex);
    _watch.reset();
    _socket.reset();
    const auto shouldAccept = std::move(_shouldAccept);
    const auto connections = std::exchange(_connections, {});
    lock.unlock();
    for (const auto& [number, connection] : connections) connection->hangUp();
    for (const auto& [number, connection] : connections) connection->waitForDeliveries();
  }

 private:
  void acceptOne() {
    const std::lock_guard lock(_mutex);
    if (!_shouldAccept) return;
    auto socket = _socket->accept();
    if (socket) serve(std::move(*socket));
    if (socket || socket.is(Errno::TryAgain)) return _watch->arm(EPOLLIN);

    // Out of descriptors or memory. The client stays in the backlog, so watching the socket now would only spin.
    Queue::global().after(kShortagePause, [weakSelf = weak_from_this()] {
      if (const auto self = weakSelf.lock()) self->acceptOne();
    });
  }

  // A client that cannot be served for the moment is just cut off, which it sees as an interruption. One that holds all
  // the connections it may is told so.
  void serve(FileDescriptor socket) {
    const auto peer = ProcessIdentity::forSocket(socket.get());
    if (!peer) return;
    if (!(*peer)->mayLookUpService(_name)) return refuse(socket);
    auto admission = admitConnection(**peer);
    if (!admission) return refuse(socket, Errno::QuotaExceeded);

    const auto connection = std::make_shared<SocketConnection>(_name, *peer);
    const uint64_t number = ++_lastNumber;
    auto onFinished = [weakSelf = weak_from_this(), number] {
      if (const auto self = weakSelf.lock()) self->forget(number);
    };
    if (!connection->adopt(std::move(socket), std::move(admission), std::move(onFinished))) return;
    _connections.emplace(number, connection);
    if (!_shouldAccept(connection)) return connection->invalidate();
    connection->startListening();
  }

  void forget(uint64_t number) {
    const std::lock_guard lock(_mutex);
    _connections.erase(number);
  }

  const std::string _name;
  std::mutex _mutex;
  std::optional<ServiceSocket> _socket;
  std::optional<parlon::SocketWatch> _watch;
  AcceptHandler _shouldAccept;  // Set between resume() and stop().
  std::map<uint64_t, std::shared_ptr<SocketConnection>> _connections;
  uint64_t _lastNumber = 0;
};

Result<Listener> Listener::bind(std::string_view serviceName) {
  auto socket = QD_TRY(ServiceSocket::bind(serviceName));
  auto state = std::make_shared<State>(serviceName, std::move(socket));
  QD_TRY(state->watchSocket());
  return Listener(std::move(state));
}

Listener::~Listener() {
  if (_state) _state->stop();
}

void Listener::resume(AcceptHandler shouldAccept) { _state->resume(std::move(shouldAccept)); }

void Listener::resume(ExportedObject objectForEveryClient) {
  resume([object = std::move(objectForEveryClient)](const std::shared_ptr<Connection>& connection) {
    connection->setExportedObject(object);
    return true;
  });
}

}  // namespace quodra
