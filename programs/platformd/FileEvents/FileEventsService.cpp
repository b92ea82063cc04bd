/*
 * Receives the requests of the public port and passes them to the audience that the sender's user
 * belongs to. The owner and user 0 use one that lasts as long as the service; another user's is
 * made by her first registration and removed by a callback once it is empty. Questions about IDs
 * use an audience that exists and never make one. Device UUIDs belong to the service itself, so
 * all users are told the same ones.
 */
#include <programs/platformd/FileEvents/Audience.h>
#include <programs/platformd/FileEvents/FileEventsService.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Volumes.h>
#include <quodra/Platform/Ports/PortService.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra::platformd {
namespace {

using namespace file_events;

constexpr size_t kDeviceRequestSize = kOperandOffset;
constexpr size_t kOperandRequestSize = kOperandOffset + sizeof(uint64_t);

// Everything happens on _queue.
class FileEventsService final : public Service {
 public:
  // The port goes first, so that no new request comes in while the audiences are taken down.
  // _isStopping is set before the map is cleared, because a callback that ran during the clearing
  // must not erase from the same map.
  ~FileEventsService() override {
    _publicPort.reset();
    _queue.sync([this] {
      _isStopping = true;
      _others.clear();
      _trusted.reset();
    });
  }

  Result<> start() {
    _publicPort.emplace(QD_TRY(
        PortService::start(kServiceName, _queue, [this](PortMessage request, const ProcessIdentity::Pointer& peer) {
          answer(request, handlePublic(request, peer));
        })));
    return {};
  }

 private:
  static void answer(PortMessage& request, Result<PortMessage> reply) {
    request.sendReply(reply ? std::move(*reply) : request.makeReply(reply.error().code()));
  }

  // The owner and user 0 share an audience; another user has one while she has streams.
  Audience* audienceOf(const ProcessIdentity& peer) {
    const uid_t user = peer.credentials().user;
    if (isTrustedUser(user)) return &*_trusted;
    const auto found = _others.find(user);
    return found == _others.end() ? nullptr : found->second.get();
  }

  Result<PortMessage> handlePublic(const PortMessage& request, const ProcessIdentity::Pointer& peer) {
    Audience* const audience = audienceOf(*peer);
    // A field that the request is too short to hold reads as 0. Except for Register, the form is
    // judged against expectedSize before a reply leaves.
    const int32_t device = request.read<int32_t>(kDeviceOffset).value_or(0);
    const uint64_t operand = request.read<uint64_t>(kOperandOffset).value_or(0);
    PortMessage reply = request.makeReply(0);
    size_t expectedSize = kOperandRequestSize;
    switch (Routine{request.id()}) {
      case Routine::Register: return registerStream(request, peer);
      case Routine::GetCurrentEventID:
        expectedSize = PortMessage::kHeaderSize;
        // A user without streams has heard of no change since the moment she asks.
        reply.add(audience ? audience->currentID() : History().currentID());
        break;
      case Routine::GetServerUUID:
        expectedSize = kDeviceRequestSize;
        reply.addBytes(asBytes(uuidText(device)));
        break;
      case Routine::GetLastEventBeforeTime:
        reply.add(audience ? audience->lastIDBefore({static_cast<double>(operand)}, device) : 0);
        break;
      case Routine::PurgeEvents:
        // A purge cannot be undone, so the form is checked before it and not just after the
        // switch.
        if (request.hasForm(expectedSize)) reply.add(purge(*peer, device, operand));
        break;
      default: return fail(PortError::BadID);
    }
    if (!request.hasForm(expectedSize)) return fail(PortError::BadArguments);
    return reply;
  }

  std::string uuidText(int32_t device) {
    // try_emplace keeps the first UUID made for a device, so the answer stays the same until the
    // service ends. A device without a mount point gets kNoUUID, filled up with NULs to
    // kUUIDTextSize.
    if (mountPointOfDevice(device)) return _deviceUUIDs.try_emplace(device, UUID::random()).first->second.string();
    return std::string(kNoUUID).append(kUUIDTextSize - kNoUUID.size(), '\0');
  }

  // 0, or a POSIX error number.
  int32_t purge(const ProcessIdentity& peer, int32_t device, uint64_t upToID) {
    // A sandboxed process is refused even when the owner runs it, and so is user 0 unless it is
    // the device's owner. Other users' histories keep their entries.
    if (peer.isSandboxed() || deviceOwner() != peer.credentials().user)
      return static_cast<int32_t>(Errno::NotPermitted);
    _trusted->purge(device, upToID);
    return 0;
  }

  Result<PortMessage> registerStream(const PortMessage& request, const ProcessIdentity::Pointer& peer) {
    const uid_t user = peer->credentials().user;
    if (isTrustedUser(user)) return _trusted->registerStream(request, peer, nullptr);

    // The lookup itself inserts an empty slot for a new user, which has to go again if she is not
    // admitted.
    auto& audience = _others[user];
    if (!audience) {
      Admission admission = admitConnection(*peer);
      if (!admission) {
        _others.erase(user);
        return fail(Errno::QuotaExceeded);
      }
      audience = std::make_unique<Audience>(_queue, peer->credentials(), Audience::kOtherUser, std::move(admission));
    }
    // Finds the audience anew by user instead of holding on to it, since the entry may be gone by
    // the time this runs.
    const auto dropIfEmpty = [this, user] {
      const auto found = _others.find(user);
      if (!_isStopping && found != _others.end() && found->second->isEmpty()) _others.erase(found);
    };
    Result<PortMessage> reply = audience->registerStream(request, peer, dropIfEmpty);
    // If a first registration fails, no stream will ever leave the new audience, so its callback
    // cannot be relied on to remove it. After this, `audience` may refer to an erased entry.
    if (!reply) dropIfEmpty();
    return reply;
  }

  // Stands before _trusted, which is built with it, and so is also destroyed after it.
  const Queue _queue = Queue::serial("com.zorvel.Korrents.service");
  std::map<int32_t, UUID> _deviceUUIDs;
  std::optional<Audience> _trusted{std::in_place, _queue, std::nullopt, Audience::kTrusted};
  std::map<uid_t, std::unique_ptr<Audience>> _others;
  bool _isStopping = false;
  std::optional<PortService> _publicPort;
};

}  // namespace

StartedService startFileEventsService() {
  auto service = std::make_unique<FileEventsService>();
  QD_TRY(service->start());
  return service;
}

}  // namespace quodra::platformd
