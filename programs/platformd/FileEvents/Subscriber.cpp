/*
 * Filters changes for one client, queues them as events and sends them in batches. The front of
 * the queue, _dueCount events long, is due and waits only for the port; the rest waits for the
 * latency timer, whose flush() makes everything due. Each queued event's weight is counted in the
 * backlog shared with other streams, so whatever enters or leaves the queue must pass through
 * take() or give(). When there is no more room, the queued changes give way to a single loss.
 */
#include <algorithm>

#include <programs/platformd/FileEvents/Subscriber.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra::platformd {
namespace {

using file_events::Event;
using file_events::Flag;

constexpr size_t kLargestBatch = 1024;
constexpr size_t kLargestBacklog = 32 * kLargestBatch;

bool isUnderAny(const std::string& path, const std::vector<std::string>& trees) {
  return std::any_of(trees.begin(), trees.end(), [&](const std::string& tree) { return pathRelativeTo(path, tree); });
}

bool isMarker(const Event& event) { return event.flags.has(Flag::HistoryDone); }

size_t weight(const Event& event) { return sizeof(Event) + event.path.size(); }

}  // namespace

Subscriber::Subscriber(const file_events::Registration& registration, std::string base, std::vector<std::string> roots,
                       std::vector<std::string> exclusions, SendPort eventPort, ProcessIdentity::Pointer peer,
                       const Queue& queue, Backlog& backlog)
    : _device(registration.device),
      _base(std::move(base)),
      _roots(std::move(roots)),
      _exclusions(std::move(exclusions)),
      _latency(std::chrono::duration<double, std::micro>(static_cast<double>(registration.latency))),
      _wantsFileIDs(registration.flags & file_events::kExtendedDataFlag),
      _eventPort(std::move(eventPort)),
      _peer(std::move(peer)),
      _queue(queue),
      _backlog(backlog) {}

// Events that were never sent must still be given back, or the other streams would be short of
// that room for good.
Subscriber::~Subscriber() {
  for (const Event& event : _unsent) give(event);
}

void Subscriber::offer(const Change& change) {
  if (!wants(change)) return;
  // A loss has no path of its own: the client applies it to all that it watches.
  if (change.isLoss()) return enqueue({"", change.flags, change.id});
  // With base "/mnt/a", a change at "/mnt/a/b/c" is sent as "b/c"; a stream without a device gets
  // the full path.
  const std::string_view path = _device ? pathRelativeTo(change.path, _base).value_or("") : change.path;
  enqueue({std::string(path), change.flags, change.id, _wantsFileIDs ? change.fileID : 0});
}

void Subscriber::reportLoss(uint64_t id) { enqueue({"", Flag::ServiceDropped, id}); }

void Subscriber::endHistory(uint64_t id) {
  enqueue({"", Flag::HistoryDone, id});
  flush();
}

// The ID returned is that of the last event queued, which may still be waiting for room in the
// port.
uint64_t Subscriber::flush() {
  _latencyTimer.cancel();
  _dueCount = _unsent.size();
  sendWhatIsDue();
  return _lastID;
}

bool Subscriber::wants(const Change& change) const {
  if (isUnderAny(change.path, _exclusions)) return false;
  if (change.isLoss()) {
    // A loss matters if it lies above or below a root: with root "/a/b", one at "/a" or "/a/b/c"
    // counts, one at "/a/x" does not.
    return std::any_of(_roots.begin(), _roots.end(), [&](const std::string& root) {
      return pathRelativeTo(root, change.path) || pathRelativeTo(change.path, root);
    });
  }
  return isUnderAny(change.path, _roots) && (!_device || _device == change.device) && peerMaySee(change.path);
}

// The user's own view is judged before a change gets its ID; what is left is what the sandbox allows.
bool Subscriber::peerMaySee(const std::string& path) const {
  return _peer->sandboxAllows(FileOperation::ReadData, path);
}

void Subscriber::take(const Event& event) { _backlog.bytes += weight(event); }
void Subscriber::give(const Event& event) { _backlog.bytes -= weight(event); }

void Subscriber::enqueue(Event event) {
  _lastID = event.id;
  const bool isFull = _unsent.size() >= kLargestBacklog || _backlog.bytes + weight(event) > _backlog.mostBytes;
  // A marker gets in even when the queue is full, and survives the clearing, so the client still
  // learns that its history has ended.
  if (isFull && !isMarker(event)) {
    std::erase_if(_unsent, [this](const Event& each) {
      if (isMarker(each)) return false;
      give(each);
      return true;
    });
    // The loss itself is let in whatever the others hold: it is small, and it replaces all that this stream held.
    _unsent.push_back({"", Flag::ServiceDropped, event.id});
    take(_unsent.back());
    // Also sets _dueCount anew, which the erasing has left wrong.
    flush();
  } else if (_unsent.size() == _dueCount) {
    // All that is queued is already due, so no latency timer covers this event yet: it starts one.
    take(event);
    _unsent.push_back(std::move(event));
    _latencyTimer = Timer(_queue, _latency, [this] { flush(); });
  } else if (Event& last = _unsent.back(); last.path == event.path && !isMarker(event)) {
    // Created with ID 10, then Modified with ID 12 on one path become one event with both flags
    // and ID 12. The path stays, so the weight does too and the backlog needs no change.
    last = {last.path, last.flags | event.flags, event.id, event.fileID ? event.fileID : last.fileID};
  } else {
    take(event);
    _unsent.push_back(std::move(event));
  }
}

void Subscriber::sendWhatIsDue() {
  _room.cancel();
  while (_dueCount > 0) {
    // The history's marker travels alone.
    const auto limit = _unsent.begin() + static_cast<ptrdiff_t>(std::min(_dueCount, kLargestBatch));
    // With 1500 events due and a marker at index 1200, the batches hold 1024, 176, 1 and 299
    // events.
    const auto end = isMarker(_unsent.front()) ? _unsent.begin() + 1 : std::find_if(_unsent.begin(), limit, isMarker);
    const std::vector<Event> batch(_unsent.begin(), end);

    const Result<> sent = _eventPort.send(file_events::encodeBatch(batch), Seconds::zero());
    // The batch is a copy and the queue is still whole, so the same events are tried again once
    // the port is writable.
    if (sent.is(PortError::TimedOut)) {
      _room = DescriptorSource(_eventPort.descriptor(), Readiness::Writable, _queue, [this] { sendWhatIsDue(); });
      return;
    }
    if (!sent && !_eventPort.isDead()) {
      constexpr Seconds kPauseWhenOutOfResources{1};
      _latencyTimer = Timer(_queue, kPauseWhenOutOfResources, [this] { flush(); });
      return;
    }
    // Reached also when the port is dead: the events are then dropped as if sent, which frees
    // their share of the backlog.
    for (const Event& event : batch) give(event);
    _unsent.erase(_unsent.begin(), end);
    _dueCount -= batch.size();
  }
}

}  // namespace quodra::platformd
