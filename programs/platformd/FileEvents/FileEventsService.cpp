#include <climits>
#include <list>

#include <programs/platformd/FileEvents/FileEventsService.h>
#include <programs/platformd/FileEvents/History.h>
#include <programs/platformd/FileEvents/Subscriber.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Volumes.h>
#include <quodra/Platform/Ports/PortService.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra::platformd {
namespace {

using namespace file_events;

constexpr size_t kMostStreamsPerUser = 128;
constexpr size_t kMostPathsPerStream = 1024;
// Trees stay watched for a while after their last stream has gone, so that there is a history to come back to.
constexpr size_t kMostIdleTrees = 8;

constexpr size_t kDeviceRequestSize = kOperandOffset;
constexpr size_t kOperandRequestSize = kOperandOffset + sizeof(uint64_t);

bool isWithinLimits(const std::vector<std::string>& paths) {
  return paths.size() <= kMostPathsPerStream &&
         std::all_of(paths.begin(), paths.end(), [](const std::string& path) { return path.size() < PATH_MAX; });
}

// Everything happens on _queue.
class FileEventsService final : public Service {
 public:
  ~FileEventsService() override {
    _publicPort.reset();
    _queue.sync([this] {
      _changes.cancel();
      _streams.clear();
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
  struct Stream {
    std::unique_ptr<Subscriber> subscriber;
    uid_t user;
    DescriptorSource requests;
  };

  struct Tree {
    size_t streamCount = 0;
    uint64_t watchedAfter = kSinceNow;  // The history has every later change; "now" while part of it is out of reach.
  };

  static void answer(PortMessage& request, Result<PortMessage> reply) {
    request.sendReply(reply ? std::move(*reply) : request.makeReply(reply.error().code()));
  }

  // So that an answer covers every change made before the question.
  void catchUp() {
    if (_watcher) _watcher->drain();
  }

  Result<PortMessage> handlePublic(const PortMessage& request, const ProcessIdentity::Pointer& peer) {
    catchUp();
    const int32_t device = request.read<int32_t>(kDeviceOffset).value_or(0);
    const uint64_t operand = request.read<uint64_t>(kOperandOffset).value_or(0);
    PortMessage reply = request.makeReply(0);
    size_t expectedSize = kOperandRequestSize;
    switch (Routine{request.id()}) {
      case Routine::Register: return registerStream(request, peer);
      case Routine::GetCurrentEventID:
        expectedSize = PortMessage::kHeaderSize;
        reply.add(_history.currentID());
        break;
      case Routine::GetServerUUID:
        expectedSize = kDeviceRequestSize;
        reply.addBytes(asBytes(uuidText(device)));
        break;
      case Routine::GetLastEventBeforeTime:
        reply.add(_history.lastIDBefore({static_cast<double>(operand)}, device));
        break;
      case Routine::PurgeEvents:
        if (request.hasForm(expectedSize)) reply.add(purge(*peer, device, operand));
        break;
      default: return fail(PortError::BadID);
    }
    if (!request.hasForm(expectedSize)) return fail(PortError::BadArguments);
    return reply;
  }

  std::string uuidText(int32_t device) {
    if (mountPointOfDevice(device)) return _deviceUUIDs.try_emplace(device, UUID::random()).first->second.string();
    return std::string(kNoUUID).append(kUUIDTextSize - kNoUUID.size(), '\0');
  }

  // 0, or a POSIX error number.
  int32_t purge(const ProcessIdentity& peer, int32_t device, uint64_t upToID) {
    if (peer.isSandboxed() || deviceOwner() != peer.credentials().user)
      return static_cast<int32_t>(Errno::NotPermitted);
    _history.purge(device, upToID);
    return 0;
  }

  Result<PortMessage> registerStream(const PortMessage& request, const ProcessIdentity::Pointer& peer) {
    const Registration registration = QD_TRY(decodeRegistration(request));
    const std::optional<std::string> base = registration.device ? mountPointOfDevice(registration.device) : "/";
    if (!base || !isWithinLimits(registration.paths) || !isWithinLimits(registration.exclusions))
      return fail(PortError::BadArguments);
    const uid_t user = peer->credentials().user;
    const size_t open =
        std::count_if(_streams.begin(), _streams.end(), [&](const Stream& stream) { return stream.user == user; });
    if (open >= kMostStreamsPerUser || !startWatcher()) return fail(PortError::NoResources);
    Port privatePort = QD_TRY(Port::create());

    const auto stream = _streams.insert(
        _streams.end(), {std::make_unique<Subscriber>(registration, *base, *request.port(0), peer, _queue), user, {}});
    stream->requests = DescriptorSource(privatePort.receiver.descriptor(), Readiness::Readable, _queue,
                                        [this, stream, port = privatePort.receiver] { handlePrivate(stream, port); });
    begin(*stream->subscriber, registration.sinceWhen);

    PortMessage reply = request.makeReply();
    reply.addPort(std::move(privatePort.sender), PortDisposition::MoveSend);
    return reply;
  }

  // A user has only so many inotify instances, so one is taken only when it is needed.
  Result<> startWatcher() {
    if (_watcher) return {};
    _watcher.emplace(QD_TRY(Inotify::create()), [this](Change change) {
      const Change& numbered = _history.add(std::move(change));
      for (const Stream& stream : _streams) stream.subscriber->offer(numbered);
    });
    _changes = DescriptorSource(_watcher->descriptor(), Readiness::Readable, _queue, [this] { catchUp(); });
    return {};
  }

  void begin(Subscriber& subscriber, uint64_t sinceWhen) {
    uint64_t watchedAfter = 0;
    for (const std::string& root : subscriber.roots()) watchedAfter = std::max(watchedAfter, retainTree(root));

    const bool wantsHistory = sinceWhen != kSinceNow;
    if (wantsHistory) {
      for (const History::Entry& entry : _history.entries()) {
        if (entry.change.id > sinceWhen) subscriber.offer(entry.change);
      }
    }
    const bool hasGap = wantsHistory && (sinceWhen < watchedAfter || !_history.hasEverythingAfter(sinceWhen));
    if (hasGap || watchedAfter == kSinceNow) subscriber.reportLoss(_history.takeID());
    if (wantsHistory) subscriber.endHistory(_history.takeID());
  }

  // Returns the tree's watchedAfter.
  uint64_t retainTree(const std::string& root) {
    Tree& tree = _trees[root];
    ++tree.streamCount;
    std::erase(_idleTrees, root);
    if (!_watcher->add(root)) return tree.watchedAfter = kSinceNow;
    if (tree.watchedAfter != kSinceNow) return tree.watchedAfter;

    tree.watchedAfter = _history.takeID();
    for (const auto& [path, other] : _trees) {
      if (pathRelativeTo(root, path)) tree.watchedAfter = std::min(tree.watchedAfter, other.watchedAfter);
    }
    return tree.watchedAfter;
  }

  void releaseTree(const std::string& root) {
    if (--_trees[root].streamCount > 0) return;
    _idleTrees.push_back(root);
    if (_idleTrees.size() <= kMostIdleTrees) return;
    _watcher->remove(_idleTrees.front());
    _trees.erase(_idleTrees.front());
    _idleTrees.pop_front();
  }

  void handlePrivate(std::list<Stream>::iterator stream, const ReceivePort& port) {
    Result<PortMessage> request = port.receive();
    if (request.is(PortError::TimedOut)) return;
    if (!request) return unregisterStream(stream);
    if (!request->hasForm(PortMessage::kHeaderSize)) return answer(*request, fail(PortError::BadArguments));

    PortMessage reply = request->makeReply(0);
    switch (Routine{request->id()}) {
      case Routine::Flush:
        catchUp();
        reply.add(stream->subscriber->flush());
        break;
      case Routine::Unregister: unregisterStream(stream); break;
      default: return answer(*request, fail(PortError::BadID));
    }
    answer(*request, std::move(reply));
  }

  void unregisterStream(std::list<Stream>::iterator stream) {
    for (const std::string& root : stream->subscriber->roots()) releaseTree(root);
    _streams.erase(stream);
  }

  const Queue _queue = Queue::serial("com.zorvel.Korrents.service");
  History _history;
  std::map<int32_t, UUID> _deviceUUIDs;
  std::optional<TreeWatcher> _watcher;
  DescriptorSource _changes;
  std::map<std::string, Tree> _trees;
  std::deque<std::string> _idleTrees;  // Longest idle first.
  std::list<Stream> _streams;
  std::optional<PortService> _publicPort;
};

}  // namespace

StartedService startFileEventsService() {
  auto service = std::make_unique<FileEventsService>();
  QD_TRY(service->start());
  return service;
}

}  // namespace quodra::platformd
