#include <map>

#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <quodra/Platform/Ports/PortService.h>
#include <quodra/Platform/Queues/DescriptorSource.h>
#include <quodra/Platform/Queues/Timer.h>

namespace quodra {
namespace {

// How long accepting rests when it fails, as it does while the process is out of descriptors.
constexpr Seconds kAcceptPause{0.1};

}  // namespace

// Everything happens on _queue.
class PortService::State {
 public:
  State(std::string_view name, ServiceSocket socket, const Queue& target, Handler handler)
      : _name(name), _socket(std::move(socket)), _queue(Queue::serial(_name, target)), _handler(std::move(handler)) {
    _queue.sync([this] {
      _arrivals = DescriptorSource(_socket.descriptor(), Readiness::Readable, _queue, [this] { accept(); });
    });
  }

  ~State() {
    _queue.sync([this] {
      _arrivals.cancel();
      _pause.cancel();
      _clients.clear();
    });
  }

 private:
  // Its messages wait in the kernel, within what the sender's socket buffer holds, and are taken one at a time.
  struct Client {
    DescriptorSource arrivals;
    Admission admission;
  };

  void accept() {
    auto socket = _socket.accept();
    if (socket) {
      admit(ReceivePort(std::move(*socket)));
    } else if (!socket.is(Errno::TryAgain)) {
      _arrivals.suspend();
      _pause = Timer(_queue, kAcceptPause, [this] { _arrivals.resume(); });
    }
  }

  // A client holds only so many connections to all of the process's services together; beyond them it is told so.
  void admit(const ReceivePort& port) {
    const auto sender = ProcessIdentity::forSocket(port.descriptor());
    if (!sender || !(*sender)->mayLookUpService(_name)) return;
    Admission admission = admitConnection(**sender);
    if (!admission) return port.turnAway(Errno::QuotaExceeded);
    _clients[port.name()] = {DescriptorSource(port.descriptor(), Readiness::Readable, _queue,
                                              [this, port, sender = *sender] { receive(port, sender); }),
                             std::move(admission)};
  }

  void receive(const ReceivePort& port, const ProcessIdentity::Pointer& sender) {
    auto message = port.receive();
    if (message) {
      _handler(std::move(*message), sender);
    } else if (!message.is(PortError::TimedOut)) {
      _clients.erase(port.name());
    }
  }

  const std::string _name;
  const ServiceSocket _socket;
  const Queue _queue;
  const Handler _handler;
  DescriptorSource _arrivals;
  Timer _pause;
  std::map<uint32_t, Client> _clients;
};

Result<PortService> PortService::start(std::string_view name, const Queue& queue, Handler handler) {
  ServiceSocket socket = QD_TRY(ServiceSocket::bind(name, SOCK_SEQPACKET));
  return PortService(std::make_unique<State>(name, std::move(socket), queue, std::move(handler)));
}

PortService::PortService(std::unique_ptr<State> state) : _state(std::move(state)) {}
PortService::PortService(PortService&&) noexcept = default;
PortService::~PortService() = default;

}  // namespace quodra
