// The implementation of Connection.
//
// One mutex guards a connection and its link, and nothing blocks under it. Nor is anything of a caller's run or even
// released under it, since that may call back: handlers, objects and requests leave by the delivery queue.
//
// Whoever waits, reads. A thread in a synchronous call reads the socket itself, and a watching thread that has read a
// message goes on to handle it, and is lent to the handler if a dispatcher hands it off to a work queue that can start
// it at once, so a call wakes just one thread on each side.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Messages/Transport/DeliveryQueue.h>
#include <quodra/Platform/Messages/Transport/Link.h>
#include <quodra/Platform/Process/ProcessIdentity.h>

namespace quodra::parlon {

class SocketConnection final : public Connection, public std::enable_shared_from_this<SocketConnection> {
 public:
  SocketConnection(std::string serviceName, ProcessIdentity::Pointer peer);
  ~SocketConnection() override;

  const std::string& serviceName() const override { return _serviceName; }
  const ProcessIdentity& peer() const override { return *_peer; }
  void setExportedObject(ExportedObject object) override;
  void setDispatcher(std::function<void(Block)> dispatcher) override;
  void setInterruptionHandler(std::function<void()> handler) override;
  void setInvalidationHandler(std::function<void()> handler) override;
  void stayConnected(std::function<void()> onConnect) override;
  void connectAhead() override;
  RemoteObject lend(ExportedObject object) override;
  void waitForDeliveries() override { _deliveries->waitForPosted(); }
  void invalidate() override;

  // ---- For MessageTarget and RemoteObject

  Result<Archive> callAndWait(Frame message, Seconds timeout);
  void startCall(Result<Frame> message, UniqueFunction<void(Result<Archive>)> completion);
  Result<> sendOneWay(Frame message);

  // An object of the peer whose message the calling thread is decoding; nothing when it is decoding none.
  static std::optional<RemoteObject> borrowFromSender(uint64_t id);

  // ---- For Listener

  // Makes this a service's end, which reads nothing until startListening(). `onFinished` is its very last delivery.
  Result<> adopt(FileDescriptor socket, Admission admission, Block onFinished);
  void startListening();

  // Invalidates this end, but leaves the peer merely interrupted.
  void hangUp();

 private:
  class IncomingRequest;
  using LinkPointer = std::shared_ptr<Link>;
  using Lock = std::unique_lock<std::mutex>;

  struct Handlers {
    ExportedObject object;
    std::function<void(Block)> dispatcher;
    std::function<void()> onConnect;
    std::function<void()> onInterruption;
    std::function<void()> onInvalidation;
  };

  Route route() const override { return {const_cast<SocketConnection&>(*this), 0}; }

  // These take the mutex.
  template <class T>
  void setHandler(T Handlers::*slot, T handler);
  void socketIsReady(const LinkPointer& link, uint32_t events);
  void retryConnecting();
  void resumeReading(Link& link);
  void writeReply(const LinkPointer& link, Frame reply);
  void releaseLoad(Link& link, size_t weight);

  // These need it held.
  Result<LinkPointer> makeLink(FileDescriptor socket);
  Result<LinkPointer> connectedLink();
  void scheduleRetry();
  uint64_t writeCall(const LinkPointer& link, Frame message, Link::CallEnding ending);
  void write(const LinkPointer& link, Frame frame);
  bool readOrWait(const LinkPointer& link, Lock& lock, Deadline deadline);
  void read(const LinkPointer& link);
  // Hands on what a read of the link gave, gives the link its list back, and drops the link when the read found it
  // broken or ended.
  void receiveAll(const LinkPointer& link, std::vector<Frame>& frames, bool isSound);
  void receive(const LinkPointer& link, Frame frame);
  void receiveMessage(const LinkPointer& link, Frame frame);
  void postHandler(std::function<void()> Handlers::*slot);
  void loseLink();
  void closeLink(const Error& reason);
  void endLoans();
  void finish(const Error& reason = makeError(PlatformError::ConnectionInvalidated));

  // This runs as a delivery.
  void deliver(const Handlers& handlers, const ExportedObject& target, Frame& message,
               const std::shared_ptr<IncomingRequest>& request);

  const std::string _serviceName;
  const ProcessIdentity::Pointer _peer;
  const std::shared_ptr<DeliveryQueue> _deliveries = std::make_shared<DeliveryQueue>();
  std::atomic<bool> _dropsMessages = false;
  bool _hasLoggedRejection = false;  // Only deliveries touch it.

  std::mutex _mutex;
  std::condition_variable _callersShouldLook;
  LinkPointer _link;
  std::shared_ptr<const Handlers> _handlers = std::make_shared<Handlers>();  // Replaced, never changed.
  std::unordered_map<uint64_t, ExportedObject> _lentObjects;
  Block _onFinished;
  uint64_t _lastCall = 0;
  bool _isFinished = false;
  bool _hearsUnasked = false;     // What each new link starts with (see Link::hearsUnasked).
  std::optional<Error> _refusal;  // Why the peer refused the connection, when it said.

  // A client's end only.
  bool _outlivesService = false;  // Whether a missing service is an interruption, not the end.
  std::vector<Frame> _heldMessages;
  Seconds _retryDelay{0};
  bool _retryIsScheduled = false;
};

}  // namespace quodra::parlon
