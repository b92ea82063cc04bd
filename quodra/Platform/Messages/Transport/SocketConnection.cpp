#include <fcntl.h>
#include <sys/epoll.h>

#include <algorithm>

#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Messages/RemoteObject.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <quodra/Platform/Messages/Transport/SocketConnection.h>
#include <quodra/Platform/Queues/Poll.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra::parlon {
namespace {

constexpr size_t kMaxHeldMessages = 256;
constexpr size_t kKeptFrameRoom = 16;
constexpr Seconds kFirstRetryDelay{0.01};
constexpr Seconds kLongestRetryDelay{1};

thread_local SocketConnection* decodingConnection = nullptr;

// Whether connecting failed for want of a resource, which says nothing about the service.
bool isShortage(const Error& error) {
  return error.is(Errno::TryAgain) || error.is(Errno::TooManyFiles) || error.is(Errno::TooManyFilesInSystem) ||
         error.is(Errno::NoMemory) || error.is(Errno::NoSpace);
}

// No two runs of a service hand out the same id, so a client that has reconnected cannot reach the wrong object.
uint64_t nextObjectID() {
  static std::atomic<uint64_t> last = Deadline::clock::now().time_since_epoch().count();
  return ++last;
}

Result<Frame> replyFrame(uint64_t call, Result<Archive> reply) {
  if (reply) return Frame::make({.kind = FrameKind::Reply, .call = call}, {}, std::move(*reply));
  auto error = QD_TRY(encodeArchive(reply.error()));
  return Frame::make({.kind = FrameKind::Failure, .call = call}, {}, std::move(error));
}

// A goodbye may say why the peer refuses the connection; one that says nothing, or nothing that can be read, just
// ends it.
Error reasonForGoodbye(Frame& goodbye) {
  Error plain = makeError(PlatformError::ConnectionInvalidated);
  if (goodbye.header.archiveSize == 0) return plain;
  auto archive = goodbye.takeArchive();
  auto reason = archive ? decodeArchive<Error>(*archive) : fail(archive.error());
  return reason ? *reason : plain;
}

Result<Archive> openReply(Result<Frame> reply) {
  if (!reply) return fail(std::move(reply.error()));
  auto archive = reply->takeArchive();
  if (!archive || reply->header.kind == FrameKind::Reply) return archive;
  auto error = QD_TRY(decodeArchive<Error>(*archive));
  return fail(std::move(error));
}

}  // namespace

class SocketConnection::IncomingRequest final : public Request {
 public:
  IncomingRequest(std::shared_ptr<SocketConnection> connection, LinkPointer link, const Frame& message)
      : _connection(std::move(connection)),
        _link(std::move(link)),
        _weight(message.weight()),
        _unansweredCall(message.header.call) {}

  ~IncomingRequest() override {
    if (_unansweredCall != 0) answer(fail(PlatformError::MessageInvalid));
    _connection->releaseLoad(*_link, _weight);
  }

  void answer(Result<Archive> reply) override {
    const uint64_t call = _unansweredCall.exchange(0);
    if (call == 0) return;
    auto frame = replyFrame(call, std::move(reply));
    if (!frame) frame = replyFrame(call, fail(PlatformError::MessageInvalid));
    _connection->writeReply(_link, std::move(*frame));
  }

 private:
  const std::shared_ptr<SocketConnection> _connection;
  const LinkPointer _link;
  const size_t _weight;
  std::atomic<uint64_t> _unansweredCall;
};

SocketConnection::SocketConnection(std::string serviceName, ProcessIdentity::Pointer peer)
    : _serviceName(std::move(serviceName)), _peer(std::move(peer)) {}

SocketConnection::~SocketConnection() {
  if (_link) Link::close(_link);
}

// ---- Setting up

template <class T>
void SocketConnection::setHandler(T Handlers::*slot, T handler) {
  std::shared_ptr<const Handlers> replaced;
  const Lock lock(_mutex);
  if (_isFinished) return;
  auto handlers = std::make_shared<Handlers>(*_handlers);
  (*handlers).*slot = std::move(handler);
  replaced = std::exchange(_handlers, std::move(handlers));
}

void SocketConnection::setExportedObject(ExportedObject object) {
  setHandler(&Handlers::object, std::move(object));
  const Lock lock(_mutex);
  _hearsUnasked = true;
  if (_link) {
    _link->hearsUnasked = true;
    _link->rearm();
  }
}

void SocketConnection::setDispatcher(std::function<void(Block)> dispatcher) {
  setHandler(&Handlers::dispatcher, std::move(dispatcher));
}

void SocketConnection::setInterruptionHandler(std::function<void()> handler) {
  setHandler(&Handlers::onInterruption, std::move(handler));
}

void SocketConnection::setInvalidationHandler(std::function<void()> handler) {
  setHandler(&Handlers::onInvalidation, std::move(handler));
}

// The caller lends its thread to the first delivery of `onConnect`, as it would otherwise wait for a worker to start.
void SocketConnection::stayConnected(std::function<void()> onConnect) {
  setHandler(&Handlers::onConnect, std::move(onConnect));
  const bool deliversHere = _deliveries->claim();
  {
    const Lock lock(_mutex);
    _outlivesService = true;
    if (_link) {
      postHandler(&Handlers::onConnect);
    } else if (!connectedLink()) {
      scheduleRetry();
    }
  }
  if (deliversHere) _deliveries->drain();
}

// A service that is not there yet is tried again at the first message, which fails as it would have without this, or
// when the connection is to stay connected.
void SocketConnection::connectAhead() {
  const Lock lock(_mutex);
  if (_link || _isFinished) return;
  const bool outlivesService = std::exchange(_outlivesService, true);
  if (!connectedLink()) _outlivesService = outlivesService;
}

Result<> SocketConnection::adopt(FileDescriptor socket, Admission admission, Block onFinished) {
  const Lock lock(_mutex);
  _hearsUnasked = true;
  _link = QD_TRY(makeLink(std::move(socket)));
  _link->admission = std::move(admission);
  if (_link->admission) _link->writer.countInFlight();
  _onFinished = std::move(onFinished);
  return {};
}

void SocketConnection::startListening() {
  const Lock lock(_mutex);
  if (!_link) return;
  _link->isListening = true;
  _link->rearm();
}

// ---- Connecting

Result<SocketConnection::LinkPointer> SocketConnection::makeLink(FileDescriptor socket) {
  auto link = std::make_shared<Link>();
  link->socket = std::move(socket);
  link->hearsUnasked = _hearsUnasked;
  auto onReady = [weakSelf = weak_from_this(), weakLink = std::weak_ptr(link)](uint32_t events) {
    const auto self = weakSelf.lock();
    const auto readyLink = weakLink.lock();
    if (self && readyLink) self->socketIsReady(readyLink, events);
  };
  // Armed once for reading, the watch stays so, and a message costs no call to re-arm it.
  link->watch.emplace(
      QD_TRY(SocketWatch::create(link->socket.get(), std::move(onReady), SocketWatch::Trigger::OnArrival)));
  link->onRoom = [weakSelf = weak_from_this(), weakLink = std::weak_ptr(link)] {
    const auto self = weakSelf.lock();
    const auto pausedLink = weakLink.lock();
    if (self && pausedLink) self->resumeReading(*pausedLink);
  };
  return link;
}

Result<SocketConnection::LinkPointer> SocketConnection::connectedLink() {
  if (_link) return _link;
  if (_isFinished) return fail(_refusal.value_or(makeError(PlatformError::ConnectionInvalidated)));

  auto socket = ServiceSocket::connect(_serviceName);
  auto link = socket ? makeLink(std::move(*socket)) : fail(socket.error());
  if (!link) {
    QD_LOG_DEBUG(kPlatformLog, "Cannot reach %{public}@: %{public}@", _serviceName, link.error());
    endLoans();
    if (!_outlivesService && !isShortage(link.error())) finish();
    return fail(_isFinished ? PlatformError::ConnectionInvalidated : PlatformError::ConnectionInterrupted);
  }

  _link = *link;
  // A caller then waits for its reply in the read itself, which spares it a system call.
  _link->readsCanWait = ::fcntl(_link->socket.get(), F_SETFL, 0) == 0;
  _link->isListening = true;
  _link->rearm();
  _outlivesService = true;
  _retryDelay = {};
  postHandler(&Handlers::onConnect);
  for (Frame& message : std::exchange(_heldMessages, {})) write(*link, std::move(message));
  if (!_link) return fail(PlatformError::ConnectionInterrupted);
  return link;
}

void SocketConnection::scheduleRetry() {
  if (_isFinished || std::exchange(_retryIsScheduled, true)) return;
  _retryDelay = std::clamp(_retryDelay * 2, kFirstRetryDelay, kLongestRetryDelay);
  Queue::global().after(_retryDelay, [weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) self->retryConnecting();
  });
}

void SocketConnection::resumeReading(Link& link) {
  const Lock lock(_mutex);
  link.waitsForRoom = false;
  link.rearm();
}

void SocketConnection::retryConnecting() {
  const Lock lock(_mutex);
  _retryIsScheduled = false;
  if (!connectedLink()) scheduleRetry();
}

// ---- Sending

Result<Archive> SocketConnection::callAndWait(Frame message, Seconds timeout) {
  const auto deadline = deadlineAfter(timeout);
  std::optional<Result<Frame>> reply;

  Lock lock(_mutex);
  const LinkPointer link = QD_TRY(connectedLink());
  ++link->waitingCallers;
  link->rearm();
  const uint64_t call = writeCall(link, std::move(message), [&](Result<Frame> ending) {
    reply.emplace(std::move(ending));
    _callersShouldLook.notify_all();
  });
  while (!reply && readOrWait(link, lock, deadline)) {
  }
  link->openCalls.erase(call);
  --link->waitingCallers;
  link->rearm();
  _callersShouldLook.notify_all();
  lock.unlock();

  if (!reply) return fail(Errno::TimedOut);
  return openReply(std::move(*reply));
}

// False when the deadline has passed.
bool SocketConnection::readOrWait(const LinkPointer& link, Lock& lock, Deadline deadline) {
  if (link->isBeingPolled) {
    const BlockingScope blocking;
    return _callersShouldLook.wait_until(lock, deadline) != std::cv_status::timeout;
  }
  link->isBeingPolled = true;
  // A thread asleep in this read is woken once more than the reply needs, when the service reads the request and so
  // frees this end's room to write, and it sleeps again. A poll for input is not woken so, but it made a call slower
  // on the whole, for the system call that it adds.
  if (link->readsCanWait && link->limitWaitingReads(deadline)) {
    // While callers wait, nothing else reads the link, so its reader is this thread's alone until the lock is back.
    std::vector<Frame> frames = std::move(link->received);
    lock.unlock();
    bool isSound = false;
    {
      const BlockingScope blocking;
      isSound = link->reader.read(link->socket.get(), frames, true);
    }
    lock.lock();
    link->isBeingPolled = false;
    receiveAll(link, frames, isSound);
    return Deadline::clock::now() < deadline;
  }
  lock.unlock();
  const bool isReadable = waitForDescriptor(link->socket.get(), POLLIN, deadline);
  lock.lock();
  link->isBeingPolled = false;
  if (isReadable) read(link);
  return Deadline::clock::now() < deadline;
}

void SocketConnection::startCall(Result<Frame> message, UniqueFunction<void(Result<Archive>)> completion) {
  auto ending = [self = shared_from_this(), completion = std::move(completion)](Result<Frame> reply) mutable {
    DeliveryQueue& deliveries = *self->_deliveries;
    deliveries.post([self = std::move(self), completion = std::move(completion), reply = std::move(reply)]() mutable {
      completion(openReply(std::move(reply)));
    });
  };

  const Lock lock(_mutex);
  const auto link = message ? connectedLink() : fail(message.error());
  if (!link) return ending(fail(link.error()));
  writeCall(*link, std::move(*message), std::move(ending));
}

Result<> SocketConnection::sendOneWay(Frame message) {
  const Lock lock(_mutex);
  if (const auto link = connectedLink()) {
    write(*link, std::move(message));
    if (_link) return {};
  } else if (!_isFinished && !_handlers->onConnect && _heldMessages.size() < kMaxHeldMessages) {
    _heldMessages.push_back(std::move(message));
    scheduleRetry();
    return {};
  }
  if (_isFinished) return fail(_refusal.value_or(makeError(PlatformError::ConnectionInvalidated)));
  return fail(PlatformError::ConnectionInterrupted);
}

uint64_t SocketConnection::writeCall(const LinkPointer& link, Frame message, Link::CallEnding ending) {
  const uint64_t call = message.header.call = ++_lastCall;
  if (link->spareCall) {
    link->spareCall.key() = call;
    link->spareCall.mapped() = std::move(ending);
    link->openCalls.insert(std::move(link->spareCall));
  } else {
    link->openCalls.emplace(call, std::move(ending));
  }
  write(link, std::move(message));
  return call;
}

// A client that leaves too much unread is told so in place of a reply that would take it further.
void SocketConnection::writeReply(const LinkPointer& link, Frame reply) {
  const Lock lock(_mutex);
  if (!link->isOpen) return;
  if (!link->reserveUnread(reply.weight())) {
    auto refusal = replyFrame(reply.header.call, fail(Errno::QuotaExceeded));
    if (!refusal) return loseLink();
    reply = std::move(*refusal);
  }
  write(link, std::move(reply));
}

void SocketConnection::write(const LinkPointer& link, Frame frame) {
  if (!link->isOpen) return;
  if (!link->write(std::move(frame))) return loseLink();
  link->rearm();
}

// ---- Receiving

void SocketConnection::socketIsReady(const LinkPointer& link, uint32_t events) {
  const bool deliversHere = _deliveries->claim();
  {
    const Lock lock(_mutex);
    if (link->isOpen && !link->flush()) loseLink();
    const bool reads = events != EPOLLOUT && link->isListening && link->waitingCallers == 0;
    if (reads) read(link);
    // The watch reports only what arrives from now on. What a read may have left, the end of the stream among it, is
    // looked for again.
    const bool hasEnded = (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
    if (reads && link->isOpen && (hasEnded || link->reader.mayHaveLeftSome())) link->armedEvents.reset();
    link->rearm();
  }
  if (!deliversHere) return;
  // A handler that the deliveries hand off to a work queue may run on this thread.
  const ThreadLoan loan;
  _deliveries->drain();
}

void SocketConnection::read(const LinkPointer& link) {
  if (!link->isOpen) return;
  std::vector<Frame> frames = std::move(link->received);
  const bool isSound = link->reader.read(link->socket.get(), frames);
  receiveAll(link, frames, isSound);
}

void SocketConnection::receiveAll(const LinkPointer& link, std::vector<Frame>& frames, bool isSound) {
  for (Frame& frame : frames) {
    if (link->isOpen) receive(link, std::move(frame));
  }
  frames.clear();
  // A burst's long list is let go, lest every link keep the room of its largest.
  if (frames.capacity() <= kKeptFrameRoom) link->received = std::move(frames);
  if (!isSound && link->isOpen) loseLink();
}

void SocketConnection::receive(const LinkPointer& link, Frame frame) {
  switch (frame.header.kind) {
    case FrameKind::Message: return receiveMessage(link, std::move(frame));
    case FrameKind::Reply:
    case FrameKind::Failure:
      // A reply that nobody waits for belongs to a call that timed out.
      if (auto call = link->openCalls.extract(frame.header.call)) {
        call.mapped()(std::move(frame));
        // What the ending holds goes now, not when the entry is next used.
        call.mapped() = nullptr;
        if (!link->spareCall) link->spareCall = std::move(call);
      }
      return;
    case FrameKind::Release:
      if (auto loan = _lentObjects.extract(frame.header.object)) _deliveries->post([ended = std::move(loan)] {});
      return;
    case FrameKind::Goodbye: return finish(reasonForGoodbye(frame));
  }
}

void SocketConnection::receiveMessage(const LinkPointer& link, Frame frame) {
  if (link->isFlooded()) return loseLink();
  if (!link->takeLoad(frame.weight())) {
    // The client holds all it may. A call is told so; a one-way message cannot be, and its sender must not go on
    // as if it had arrived.
    if (frame.header.call == 0) return loseLink();
    if (auto refusal = replyFrame(frame.header.call, fail(Errno::QuotaExceeded))) write(link, std::move(*refusal));
    return;
  }

  ExportedObject target;
  if (frame.header.object == 0) {
    target = _handlers->object;
  } else if (const auto loan = _lentObjects.find(frame.header.object); loan != _lentObjects.end()) {
    target = loan->second;
  }
  // The request keeps this connection alive.
  auto request = std::make_shared<IncomingRequest>(shared_from_this(), link, frame);
  _deliveries->post([this, handlers = _handlers, target = std::move(target), frame = std::move(frame),
                     request = std::move(request)]() mutable { deliver(*handlers, target, frame, request); });
}

void SocketConnection::deliver(const Handlers& handlers, const ExportedObject& target, Frame& message,
                               const std::shared_ptr<IncomingRequest>& request) {
  if (_dropsMessages) return;
  const PriorityScope priority(message.header.priority);

  decodingConnection = this;
  auto arguments = message.takeArchive();
  auto invocation = arguments ? target.makeInvocation(message.name, *arguments, request) : fail(arguments.error());
  decodingConnection = nullptr;

  if (invocation) return handlers.dispatcher ? handlers.dispatcher(std::move(*invocation)) : (*invocation)();
  // The request's release rejects the call. One line is all that a peer can put in the log.
  if (!std::exchange(_hasLoggedRejection, true)) {
    QD_LOG_ERROR(kPlatformLog,
                 "Rejected a message on %{public}@ that is unknown or cannot be decoded: %{private}@, %{public}@",
                 _serviceName, message.name, invocation.error());
  }
}

void SocketConnection::releaseLoad(Link& link, size_t weight) {
  const Lock lock(_mutex);
  link.giveLoad(weight);
  link.rearm();
}

// ---- Loans

RemoteObject SocketConnection::lend(ExportedObject object) {
  const uint64_t id = nextObjectID();
  const Lock lock(_mutex);
  if (!_isFinished) _lentObjects.emplace(id, std::move(object));
  _hearsUnasked = true;
  if (_link) {
    _link->hearsUnasked = true;
    _link->rearm();
  }
  return {shared_from_this(), id};
}

std::optional<RemoteObject> SocketConnection::borrowFromSender(uint64_t id) {
  if (!decodingConnection || id == 0) return std::nullopt;
  const auto endLoan = [owner = decodingConnection->shared_from_this(), id](SocketConnection*) {
    const Lock lock(owner->_mutex);
    if (const LinkPointer link = owner->_link) owner->write(link, {{.kind = FrameKind::Release, .object = id}});
  };
  return RemoteObject({decodingConnection, endLoan}, id);
}

void SocketConnection::endLoans() {
  if (!_lentObjects.empty()) _deliveries->post([ended = std::exchange(_lentObjects, {})] {});
}

// ---- Ending

void SocketConnection::invalidate() {
  const Lock lock(_mutex);
  _dropsMessages = true;
  // Should the farewell fail, the peer still sees the socket close.
  if (_link) (void)_link->write({{.kind = FrameKind::Goodbye}});
  finish();
}

void SocketConnection::hangUp() {
  const Lock lock(_mutex);
  _dropsMessages = true;
  finish();
}

void SocketConnection::postHandler(std::function<void()> Handlers::*slot) {
  if ((*_handlers).*slot) _deliveries->post([handlers = _handlers, slot] { ((*handlers).*slot)(); });
}

void SocketConnection::loseLink() {
  if (!_outlivesService) return finish();
  closeLink(makeError(PlatformError::ConnectionInterrupted));
  postHandler(&Handlers::onInterruption);
  if (_handlers->onConnect) scheduleRetry();
}

void SocketConnection::closeLink(const Error& reason) {
  endLoans();
  const LinkPointer link = std::exchange(_link, nullptr);
  if (!link) return;
  for (auto& [call, ending] : std::exchange(link->openCalls, {})) ending(fail(reason));
  Link::close(link);
}

void SocketConnection::finish(const Error& reason) {
  if (std::exchange(_isFinished, true)) return;
  if (!reason.is(PlatformError::ConnectionInvalidated)) _refusal = reason;
  closeLink(reason);
  _heldMessages.clear();
  _deliveries->post([handlers = std::exchange(_handlers, std::make_shared<Handlers>())] {
    if (handlers->onInvalidation) handlers->onInvalidation();
  });
  if (_onFinished) _deliveries->post(std::move(_onFinished));
}

}  // namespace quodra::parlon

std::shared_ptr<quodra::Connection> quodra::Connection::toService(std::string serviceName) {
  return std::make_shared<parlon::SocketConnection>(std::move(serviceName), ProcessIdentity::unknown());
}

quodra::Result<std::shared_ptr<quodra::Connection>> quodra::Connection::overSocket(std::string name,
                                                                                   FileDescriptor socket,
                                                                                   ExportedObject object,
                                                                                   Block onFinished) {
  if (::fcntl(socket.get(), F_SETFL, O_NONBLOCK) != 0) return failWithErrno();
  auto connection = std::make_shared<parlon::SocketConnection>(std::move(name), ProcessIdentity::unknown());
  connection->setExportedObject(std::move(object));
  QD_TRY(connection->adopt(std::move(socket), nullptr, std::move(onFinished)));
  connection->startListening();
  return connection;
}
