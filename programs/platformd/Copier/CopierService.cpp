#include <atomic>
#include <map>
#include <vector>

#include <programs/platformd/Copier/CopierService.h>
#include <programs/platformd/Copier/CopyJob.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Ports/PortService.h>
#include <quodra/Platform/Queues/DescriptorSource.h>

namespace quodra::platformd {
namespace {

using namespace file_copier;

constexpr size_t kMostSessionsPerUser = 64;
constexpr size_t kCreateSessionSize = 40;

// The sessions. Everything but the copies themselves happens on the queue, and a copy that ends after the service
// has stopped finds no one to tell.
class Sessions : public std::enable_shared_from_this<Sessions> {
 public:
  const Queue& queue() const { return _queue; }

  void closeAll() {
    for (auto& [name, session] : _sessions) session.cancelled->store(true);
    _sessions.clear();
  }

  // Each of the session's two descriptors, the client's port and the session's own, holds one of the connections that
  // the client may have to the daemon.
  struct Session {
    ProcessIdentity::Pointer owner;
    SendPort callbackPort;
    ReceivePort requests;
    Admission forCallbackPort;
    Admission forRequests;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    bool hasStarted = false;
    DescriptorSource arrivals;
  };

  void createSession(PortMessage& request, const ProcessIdentity::Pointer& peer) {
    if (request.id() != static_cast<int32_t>(Routine::CreateSession))
      return request.sendReply(request.makeReply(static_cast<int32_t>(PortError::BadID)));
    const std::optional<SendPort> callbackPort =
        request.hasForm(kCreateSessionSize, 1) ? request.port(0) : std::nullopt;
    if (!callbackPort) return request.sendReply(request.makeReply(static_cast<int32_t>(PortError::BadArguments)));
    const uid_t user = peer->credentials().user;
    const size_t open = std::count_if(_sessions.begin(), _sessions.end(), [&](const auto& entry) {
      return entry.second.owner->credentials().user == user;
    });
    Admission forCallbackPort = admitConnection(*peer);
    Admission forRequests = forCallbackPort ? admitConnection(*peer) : nullptr;
    const bool isAdmitted = open < kMostSessionsPerUser && forRequests;
    Result<Port> port = isAdmitted ? Port::create() : fail(PortError::NoResources);
    if (!port) return request.sendReply(request.makeReply(port.error().code()));

    const uint32_t name = port->receiver.name();
    Session& session = _sessions
                           .emplace(name, Session{peer, *callbackPort, port->receiver, std::move(forCallbackPort),
                                                  std::move(forRequests)})
                           .first->second;
    session.arrivals =
        DescriptorSource(port->receiver.descriptor(), Readiness::Readable, _queue, [this, name] { receive(name); });
    request.sendReply(encodeCreateSessionReply(request, std::move(port->sender)));
  }

  // Takes everything that has arrived before acting, so that a cancel right behind a start is in time.
  void receive(uint32_t name) {
    const auto found = _sessions.find(name);
    if (found == _sessions.end()) return;
    Session& session = found->second;
    std::vector<PortMessage> requests;
    bool isOver = false;
    while (true) {
      Result<PortMessage> request = session.requests.receive();
      if (request) {
        requests.push_back(std::move(*request));
        continue;
      }
      isOver = !request.is(PortError::TimedOut);
      break;
    }
    for (const PortMessage& request : requests) {
      const auto routine = Routine{request.id()};
      if (routine == Routine::Cancel || routine == Routine::DestroySession) session.cancelled->store(true);
    }
    for (PortMessage& request : requests) {
      switch (Routine{request.id()}) {
        case Routine::Start: begin(name, session, request); break;
        case Routine::DestroySession:
          request.sendReply(request.makeReply(0));
          isOver = true;
          break;
        case Routine::Cancel: break;
        default: request.sendReply(request.makeReply(static_cast<int32_t>(PortError::BadID)));
      }
    }
    // A client that has gone, or ended the session, hears nothing more.
    if (isOver) end(name);
  }

  void begin(uint32_t name, Session& session, const PortMessage& message) {
    Result<StartRequest> request = decodeStart(message);
    if (!request || std::exchange(session.hasStarted, true)) return;
    // A trusted client may ask to read as another user; it writes with the copier's own rights.
    const ProcessIdentity& owner = *session.owner;
    const bool speaksForOthers = isTrustedUser(owner.credentials().user) && !owner.isSandboxed();
    CopyJob job{std::move(*request), message.credentials(owner),
                speaksForOthers ? std::nullopt : std::optional(owner.credentials()), session.cancelled};
    // What the client judged for the reader is used as it is: the file is not looked for again.
    if (const FileDescriptor* source = message.file(owner)) {
      Result<FileDescriptor> kept = FileDescriptor::duplicate(source->get());
      if (!kept) {
        _queue.async([weak = weak_from_this(), name, error = kept.error()] {
          if (const auto sessions = weak.lock()) sessions->report(name, {std::nullopt, error});
        });
        return;
      }
      job.source = std::move(*kept);
    }
    job.allowance = message.allowance(owner);
    Queue::global().async(
        [weak = weak_from_this(), queue = _queue, name, job = std::move(job), transaction = Transaction()] {
          CopyOutcome copy = performCopy(job);
          QD_LOG_DEBUG(kPlatformLog, "Copy of %{private}@ into %{private}@ (%@): %@, %@", job.request.source,
                       job.request.destination, job.request.uniqueIdentifier, copy.copy, copy.error);
          queue.async([weak, name, copy = std::move(copy), transaction] {
            if (const auto sessions = weak.lock()) sessions->report(name, copy);
          });
        });
  }

  // A move whose source could not be removed whole reports its copy and why.
  void report(uint32_t name, const CopyOutcome& copy) {
    const auto found = _sessions.find(name);
    if (found == _sessions.end()) return;
    found->second.callbackPort.send(encodeStatus(writeStatusPayload(Status{copy.copy, copy.error})), Seconds::zero())
        .ignore();
    end(name);
  }

  void end(uint32_t name) {
    const auto found = _sessions.find(name);
    if (found == _sessions.end()) return;
    found->second.cancelled->store(true);
    found->second.arrivals.cancel();
    _sessions.erase(found);
  }

  const Queue _queue = Queue::serial("com.zorvel.bgl");
  std::map<uint32_t, Session> _sessions;
};

class CopierService final : public Service {
 public:
  ~CopierService() override {
    _publicPort.reset();
    _sessions->queue().sync([this] { _sessions->closeAll(); });
  }

  Result<> start() {
    _publicPort.emplace(QD_TRY(
        PortService::start(kServiceName, _sessions->queue(),
                           [sessions = _sessions.get()](PortMessage request, const ProcessIdentity::Pointer& peer) {
                             sessions->createSession(request, peer);
                           })));
    return {};
  }

 private:
  const std::shared_ptr<Sessions> _sessions = std::make_shared<Sessions>();
  std::optional<PortService> _publicPort;
};

}  // namespace

StartedService startCopierService() {
  auto service = std::make_unique<CopierService>();
  QD_TRY(service->start());
  return service;
}

}  // namespace quodra::platformd
