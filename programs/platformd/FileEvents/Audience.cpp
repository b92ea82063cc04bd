/*
 * Keeps the streams of one group of clients, the folder trees they watch and the numbered history
 * of changes they share. Changes flow from the inotify watcher through record, which drops what
 * the audience may not see, numbers the rest and offers it to each stream. A registration first
 * passes the limits, then retains its trees, and only then joins the list and is sent its history.
 * Trees are counted by stream, so every retainTree needs its releaseTree. Nothing here takes a
 * lock: handlers run on the queue, and calls from elsewhere must be made there too.
 */
#include <climits>

#include <programs/platformd/FileEvents/Audience.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/Volumes.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra::platformd {
namespace {

using namespace file_events;

constexpr size_t kMostPathsPerStream = 1024;
// A watched path is kept by its stream, by its tree and by the watcher; an excluded one by its stream only, but counted
// alike.
constexpr size_t kCopiesOfAPath = 3;
constexpr size_t kPathOverhead = sizeof(std::string);

// An empty list passes. PATH_MAX counts the terminating null, so a path must be shorter than it,
// not equal.
bool isWithinLimits(const std::vector<std::string>& paths) {
  return paths.size() <= kMostPathsPerStream &&
         std::all_of(paths.begin(), paths.end(), [](const std::string& path) { return path.size() < PATH_MAX; });
}

// An estimate of the memory that paths take, charged to the audience's pathBytes. Where
// std::string takes 32 bytes, a path of 20 weighs 3 * (32 + 20) = 156.
size_t weight(const std::vector<std::string>& paths) {
  size_t bytes = 0;
  for (const std::string& path : paths) bytes += kCopiesOfAPath * (kPathOverhead + path.size());
  return bytes;
}

}  // namespace

// SIZE_MAX takes the byte limits out of play, but streams are still counted for each user. Up to
// eight released trees stay watched, so a client that comes back to one finds its history without
// a gap.
const Audience::Bounds Audience::kTrusted{.streamsPerUser = 128,
                                          .pathBytes = SIZE_MAX,
                                          .watches = {},
                                          .historyBytes = SIZE_MAX,
                                          .backlogBytes = SIZE_MAX,
                                          .idleTrees = 8};

// Far below what the kernel lets the service's user have: 8,192 folders watched is a large tree, and what is left is
// the owner's own programs'.
const Audience::Bounds Audience::kOtherUser{.streamsPerUser = 128,
                                            .pathBytes = size_t{4} << 20,
                                            .watches = {.watches = 8192, .pathBytes = size_t{2} << 20},
                                            .historyBytes = size_t{2} << 20,
                                            .backlogBytes = size_t{4} << 20,
                                            .idleTrees = 0};

Audience::Audience(const Queue& queue, std::optional<Credentials> walker, const Bounds& bounds, Admission admission)
    : _queue(queue),
      _walker(std::move(walker)),
      _bounds(bounds),
      _admission(std::move(admission)),
      _history(bounds.historyBytes),
      _backlog{.mostBytes = bounds.backlogBytes} {}

// The watcher's source is cancelled first, so that no change is taken in during teardown. The
// streams follow while the members that their handlers reach through this still exist.
Audience::~Audience() {
  _changes.cancel();
  _streams.clear();
}

// Draining hands the waiting changes to record before anyone asks for an ID, purges or flushes, so
// the answer covers what the kernel has already reported. Verdicts are dropped first: permissions
// may have changed since the last round.
void Audience::catchUp() {
  _verdicts.clear();
  if (_watcher) _watcher->drain();
}

uint64_t Audience::currentID() {
  catchUp();
  return _history.currentID();
}

uint64_t Audience::lastIDBefore(Date time, int32_t device) {
  catchUp();
  return _history.lastIDBefore(time, device);
}

void Audience::purge(int32_t device, uint64_t upToID) {
  catchUp();
  _history.purge(device, upToID);
}

// The kernel gives a user only so many inotify instances, so one is taken only when it is needed.
Result<> Audience::startWatcher() {
  if (_watcher) return {};
  _watcher.emplace(QD_TRY(Inotify::create()), _walker, _bounds.watches, [this](Change change) { record(change); });
  _changes = DescriptorSource(_watcher->descriptor(), Readiness::Readable, _queue, [this] { catchUp(); });
  return {};
}

// A hidden change is dropped before it is numbered, so it is neither kept in the history nor
// offered to a stream.
void Audience::record(Change change) {
  if (!isVisible(change)) return;
  const Change& numbered = _history.add(std::move(change));
  for (const Stream& stream : _streams) stream.subscriber->offer(numbered);
}

// A name is for those who may list its folder, as they may when the change is taken in. When that folder is gone,
// another user hears only of its removal, from the folder above. A verdict holds until a folder changes: one may have
// been removed, made anew or given other permissions.
bool Audience::isVisible(const Change& change) {
  // Without a walker there is no one to judge for, and a loss names nothing that needs hiding.
  if (!_walker || change.isLoss()) return true;
  if (change.flags.has(Flag::IsFolder)) _verdicts.clear();
  std::string folder(deletingLastPathComponent(change.path));
  const auto known = _verdicts.find(folder);
  if (known != _verdicts.end()) return known->second;
  // Asked once for each folder while the verdict holds: a thousand changes to files in /data/a
  // open /data/a once.
  const bool mayList = openAsUser(*_walker, folder, FileAccess::Read).has_value();
  _verdicts.emplace(std::move(folder), mayList);
  return mayList;
}

// Another user's paths are resolved as her: a link in a folder that she may not search stays as it is.
std::vector<std::string> Audience::realPaths(const std::string& base, const std::vector<std::string>& paths) const {
  std::vector<std::string> real;
  for (const std::string& path : paths) {
    const std::string full = appendingPathComponent(base, path);
    if (!_walker) {
      real.push_back(standardizedPath(resolvedPath(full)));
    } else if (const auto opened = openAsUser(*_walker, standardizedPath(full), FileAccess::Search)) {
      real.push_back(opened->path);
    } else {
      real.push_back(standardizedPath(full));
    }
  }
  return real;
}

Result<PortMessage> Audience::registerStream(const PortMessage& request, const ProcessIdentity::Pointer& peer,
                                             std::function<void()> onEmpty) {
  const Registration registration = QD_TRY(decodeRegistration(request));
  // Device 0 stands for paths from the root; for another, they are taken from its mount point, and
  // a device without one is refused.
  const std::optional<std::string> base = registration.device ? mountPointOfDevice(registration.device) : "/";
  if (!base || !isWithinLimits(registration.paths) || !isWithinLimits(registration.exclusions))
    return fail(PortError::BadArguments);

  const uid_t user = peer->credentials().user;
  const size_t open =
      std::count_if(_streams.begin(), _streams.end(), [&](const Stream& stream) { return stream.user == user; });
  const size_t pathBytes = weight(registration.paths) + weight(registration.exclusions);
  // One for the client's port and one for the private port. The stream keeps both for as long as
  // it lives.
  const std::array<Admission, 2> admissions{admitConnection(*peer), admitConnection(*peer)};
  if (open >= _bounds.streamsPerUser || _pathBytes + pathBytes > _bounds.pathBytes || !admissions[0] || !admissions[1])
    return fail(Errno::QuotaExceeded);
  // Must come before retainTree, which uses the watcher without looking whether there is one.
  QD_TRY(startWatcher());
  Port privatePort = QD_TRY(Port::create());

  auto subscriber =
      std::make_unique<Subscriber>(registration, *base, realPaths(*base, registration.paths),
                                   realPaths(*base, registration.exclusions), *request.port(0), peer, _queue, _backlog);
  // All of its trees, or none: past the bound the client hears so, rather than of a part.
  std::vector<std::string> retained;
  uint64_t watchedAfter = 0;
  for (const std::string& root : subscriber->roots()) {
    const Result<uint64_t> tree = retainTree(root);
    // Noted before the result is looked at, because retainTree has counted the stream even when it
    // fails, and the count must be taken back.
    retained.push_back(root);
    if (!tree) {
      for (const std::string& each : retained) releaseTree(each);
      return fail(tree.error());
    }
    // The tree watched for the shortest time decides: with trees watched after 50 and 120, a
    // history is complete only from 120 on.
    watchedAfter = std::max(watchedAfter, *tree);
  }

  _onEmpty = std::move(onEmpty);
  _pathBytes += pathBytes;
  // Nothing can fail from here on, so the totals now include the stream. The handler keeps the
  // list iterator, which stays valid while other streams come and go.
  const auto stream = _streams.insert(_streams.end(), {std::move(subscriber), user, pathBytes, admissions, {}});
  stream->requests = DescriptorSource(privatePort.receiver.descriptor(), Readiness::Readable, _queue,
                                      [this, stream, port = privatePort.receiver] { handlePrivate(stream, port); });
  begin(*stream->subscriber, registration.sinceWhen, watchedAfter);

  PortMessage reply = request.makeReply();
  reply.addPort(std::move(privatePort.sender), PortDisposition::MoveSend);
  return reply;
}

// The order matters to the client: old changes, then any loss, then the end of the history. With
// sinceWhen 100 and a tree watched after 120, what happened in between was not seen, so a loss is
// reported. A tree that is not watched whole gives one even to a stream that wants no history.
void Audience::begin(Subscriber& subscriber, uint64_t sinceWhen, uint64_t watchedAfter) {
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

// Gives the tree's watchedAfter.
Result<uint64_t> Audience::retainTree(const std::string& root) {
  Tree& tree = _trees[root];
  ++tree.streamCount;
  // A tree in use again must leave the idle list, or releaseTree could drop it from under its new
  // stream.
  std::erase(_idleTrees, root);
  const Result<bool> isWhole = _watcher->add(root);
  if (!isWhole) return fail(isWhole.error());
  if (!*isWhole) return tree.watchedAfter = kSinceNow;
  // Already watched, perhaps while idle, so its earlier start still holds.
  if (tree.watchedAfter != kSinceNow) return tree.watchedAfter;

  tree.watchedAfter = _history.takeID();
  for (const auto& [path, other] : _trees) {
    // A tree inside one that is already watched has been covered for as long: with /data watched
    // after 50, /data/a gets 50 even if its own ID is 90.
    if (pathRelativeTo(root, path)) tree.watchedAfter = std::min(tree.watchedAfter, other.watchedAfter);
  }
  return tree.watchedAfter;
}

// The last stream to leave makes the tree idle. Beyond the bound the tree that has been idle
// longest goes first; with a bound of 0 it is dropped at once.
void Audience::releaseTree(const std::string& root) {
  if (--_trees[root].streamCount > 0) return;
  _idleTrees.push_back(root);
  while (_idleTrees.size() > _bounds.idleTrees) {
    _watcher->remove(_idleTrees.front());
    _trees.erase(_idleTrees.front());
    _idleTrees.pop_front();
  }
}

void Audience::handlePrivate(std::list<Stream>::iterator stream, const ReceivePort& port) {
  Result<PortMessage> request = port.receive();
  if (request.is(PortError::TimedOut)) return;
  // Any failure but a timeout means that the client's end is of no more use, and the stream ends
  // as if it had asked.
  if (!request) return unregisterStream(stream);
  const auto answer = [&](Result<PortMessage> reply) {
    request->sendReply(reply ? std::move(*reply) : request->makeReply(reply.error().code()));
  };
  if (!request->hasForm(PortMessage::kHeaderSize)) return answer(fail(PortError::BadArguments));

  PortMessage reply = request->makeReply(0);
  switch (Routine{request->id()}) {
    case Routine::Flush:
      catchUp();
      reply.add(stream->subscriber->flush());
      break;
    // The iterator is dead after this, so the answer may use only the request and the reply.
    case Routine::Unregister: unregisterStream(stream); break;
    default: return answer(fail(PortError::BadID));
  }
  answer(std::move(reply));
}

void Audience::unregisterStream(std::list<Stream>::iterator stream) {
  // The roots belong to the subscriber, so the trees are released before the stream is erased.
  for (const std::string& root : stream->subscriber->roots()) releaseTree(root);
  _pathBytes -= stream->pathBytes;
  _streams.erase(stream);
  // Queued rather than called here, since handlePrivate may still have a reply to send.
  if (_streams.empty() && _onEmpty) _queue.async(std::move(_onEmpty));
}

}  // namespace quodra::platformd
