/*
 * Drives a copy through a session with the copier service. Creating a copier makes a port, hands
 * its send right to the service and gets the session's port back; requests go out on the session,
 * and statuses come in on the callback port, whose run loop source calls handleMessage. There a
 * message, or the loss of the service, becomes a Report while the lock is held, and the callback
 * gets it once the lock is free. A process-wide map keeps each copier alive until invalidate
 * closes both ports and takes it out.
 */
#include <map>
#include <mutex>

#include <quodra/Bargeline/BGLCopier.h>
#include <quodra/Bargeline/BGLRoutines.h>
#include <quodra/Platform/Daemon/Reachability.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

using namespace file_copier;

// One lock guards the state, and is never held while the callback runs.
class BGLCopier : public std::enable_shared_from_this<BGLCopier> {
 public:
  struct Setup {
    URL source;
    URL destination;
    std::optional<std::string> uniqueIdentifier;
    Flags<CopierFlag> flags;
    BGLCopierCallback callback;
    std::optional<BGLReader> reader;
  };

  BGLCopier(Setup setup, ReceivePort callbackPort, SendPort session)
      : _setup(std::move(setup)), _callbackPort(std::move(callbackPort)), _session(std::move(session)) {}
  // Closing is enough here: the map's entry is a reference, so a copier that is being destroyed
  // has none left.
  ~BGLCopier() { close(); }

  const URL& source() const { return _setup.source; }
  const URL& destination() const { return _setup.destination; }

  bool schedule(const RunLoop& runLoop, std::string_view mode);
  void unschedule(const RunLoop& runLoop, std::string_view mode);
  bool start();
  void cancel();
  // The caller holds a reference, so that the map's is not the last.
  void invalidate();

  std::optional<URL> resultURL() const {
    const Lock lock(_mutex);
    return _resultURL;
  }
  std::optional<Error> resultError() const {
    const Lock lock(_mutex);
    return _resultError;
  }
  std::string description() const;

 private:
  using Lock = std::lock_guard<std::mutex>;
  // What the callback is to be told, carried out of the locked section by value.
  struct Report {
    BGLCopierCallbackType type;
    std::optional<URL> url;
    std::optional<Error> error;
  };

  // False when the copier was already closed.
  bool close();
  void handleMessage();
  std::optional<Report> takeMessage();
  std::optional<Report> status(const PortMessage& message);

  // Constant, so the paths and the callback can be read without the lock.
  const Setup _setup;
  mutable std::mutex _mutex;
  // Its presence is what marks the copier as open.
  std::optional<ReceivePort> _callbackPort;  // Closed by invalidation, like the session.
  std::optional<SendPort> _session;
  // Made by the first scheduling and shared by all run loops and modes after it.
  std::optional<RunLoopSource> _source;
  bool _hasReported = false;  // What the service says after its last status is no news.
  // The results outlast invalidation, so they can still be asked for afterwards.
  std::optional<URL> _resultURL;
  std::optional<Error> _resultError;
};

namespace {

constexpr std::string_view kSourceFile = "quodra/Bargeline/BGLCopier.cpp";
// Where a message that arrived names the port it arrived on.
constexpr size_t kLocalPortOffset = 12;

// Every copier that has not been invalidated, by the name of its callback port.
struct PortMap {
  // Never nested with a copier's own lock: invalidate and status release the one before they take
  // the other.
  std::mutex mutex;
  std::map<uint32_t, BGLCopierRef> copiers;
};

// Never deleted, so that copiers still in use while the process exits find the map intact.
PortMap& portMap() {
  static auto* const map = new PortMap;
  return *map;
}

// Returns a reference of its own, which keeps the copier alive after the map's lock is released;
// null for an unknown port.
BGLCopierRef mappedCopier(uint32_t portName) {
  PortMap& map = portMap();
  const std::lock_guard lock(map.mutex);
  const auto entry = map.copiers.find(portName);
  return entry == map.copiers.end() ? nullptr : entry->second;
}

// Adds a description and the place of failure to `error`. The line is a parameter because __LINE__
// in here would name this function instead of the caller's line.
Error copierError(const Error& error, std::string description, int line) {
  return error.withUserInfo(Dictionary{{HYLocalizedDescriptionKey, Value(std::move(description))},
                                       {kBargelineErrorLineKey, Value(int64_t{line})},
                                       {kBargelineErrorFileKey, Value(kSourceFile)}});
}

bool fitsTheProtocol(std::string_view text) { return text.size() <= kMaxStringBytes; }

}  // namespace

// ---- Scheduling

bool BGLCopier::schedule(const RunLoop& runLoop, std::string_view mode) {
  const Lock lock(_mutex);
  if (!_callbackPort) return false;
  if (!_source) {
    // The copier owns the source, so a strong reference in the handler would be a cycle that keeps
    // both alive. The locked one holds the copier until its message is handled.
    _source.emplace(_callbackPort->descriptor(), [weak = weak_from_this()] {
      if (const BGLCopierRef copier = weak.lock()) copier->handleMessage();
    });
  }
  runLoop.add(*_source, mode);
  return true;
}

void BGLCopier::unschedule(const RunLoop& runLoop, std::string_view mode) {
  const Lock lock(_mutex);
  // The source is kept, so the copier can be scheduled again.
  if (_source) runLoop.remove(*_source, mode);
}

// ---- Requests

bool BGLCopier::start() {
  // The paths are worked out before the lock is taken, which only the constant setup allows. A
  // missing identifier passes the length check as an empty string.
  const auto source = _setup.source.fileSystemPath();
  const auto destination = _setup.destination.fileSystemPath();
  // A string that is cut would name another file or folder.
  if (!source || !destination || !fitsTheProtocol(*source) || !fitsTheProtocol(*destination) ||
      !fitsTheProtocol(_setup.uniqueIdentifier.value_or("")))
    return false;
  const StartRequest request{*source, *destination, _setup.uniqueIdentifier, static_cast<int32_t>(_setup.flags.bits())};
  const Lock lock(_mutex);
  // True means that the request was sent, not that anything was copied. After invalidation there
  // is no session and the answer is false.
  return _session && BGL_start(*_session, request, _setup.reader);
}

void BGLCopier::cancel() {
  const Lock lock(_mutex);
  // A request that cannot be sent is ignored. Nothing is recorded here: how the copy ended still
  // arrives on the callback port.
  if (_session) BGL_cancel(*_session).ignore();
}

// Safe to repeat: the first call closes the ports and answers true, later ones find no callback
// port and answer false.
bool BGLCopier::close() {
  const Lock lock(_mutex);
  if (!_callbackPort) return false;
  // Comes before the port is closed, or the run loop would go on watching a descriptor that is
  // gone and whose number may be used again.
  if (_source) _source->invalidate();
  // The service hears that the session is over when the session's port closes.
  _session.reset();
  _callbackPort.reset();
  return true;
}

void BGLCopier::invalidate() {
  // Only the call that really closed the copier goes on to the map.
  if (!close()) return;
  PortMap& map = portMap();
  const std::lock_guard lock(map.mutex);
  // Looked up by identity, since the port that knew the entry's key is already closed.
  std::erase_if(map.copiers, [this](const auto& entry) { return entry.second.get() == this; });
}

// ---- Reports

void BGLCopier::handleMessage() {
  const std::optional<Report> report = takeMessage();
  // The lock must be free here: the callback may invalidate the copier or ask for its results,
  // which takes the same mutex, and that one is not recursive.
  if (report) _setup.callback(shared_from_this(), report->type, report->url, report->error);
}

std::optional<BGLCopier::Report> BGLCopier::takeMessage() {
  Result<PortMessage> message = [&]() -> Result<PortMessage> {
    const Lock lock(_mutex);
    // Another thread may have invalidated the copier since the source fired. This error is not
    // NoSenders, so the message handler ends without a report.
    if (!_callbackPort) return fail(PortError::InvalidDestination);
    return _callbackPort->receive();
  }();
  if (message) return status(*message);
  if (!message.is(PortError::NoSenders)) return std::nullopt;

  // The service has dropped its end: the copy can no longer be reported.
  // After the last status it is only the end of the session, which comes with it.
  const bool wasReported = [&] {
    const Lock lock(_mutex);
    // Guarded so that the end of the session does not overwrite the result of a copy that has
    // already been reported.
    if (!_hasReported) _resultError = makeError(Errno::NotConnected);
    return _hasReported;
  }();
  // Takes the lock itself, hence the scope that ends above. The callback then finds a copier that
  // is already closed and out of the map.
  invalidate();
  if (wasReported) return std::nullopt;
  return Report{BGLCopierCallbackType::Failed, std::nullopt, makeError(Errno::NotConnected)};
}

std::optional<BGLCopier::Report> BGLCopier::status(const PortMessage& message) {
  // A malformed message is dropped; there is no one to tell.
  const Result<Data> payload = decodeStatus(message);
  if (!payload) return std::nullopt;
  // A copier that was invalidated after its message was received is no longer in the map. The
  // lookup then gives null and the status is dropped, so the callback stays silent.
  const BGLCopierRef copier = mappedCopier(message.read<uint32_t>(kLocalPortOffset).value_or(0));
  if (copier.get() != this) return std::nullopt;

  const Lock lock(_mutex);
  // An empty payload sets neither result, so as the first status it reports Finished without a
  // URL.
  if (!payload->empty()) {
    const Result<Status> outcome = readStatusPayload(*payload);
    if (outcome) _resultURL = outcome->url;
    // A payload that cannot be read still ends the copy, as a failure with an I/O error.
    _resultError = outcome ? outcome->error : makeError(Errno::IO);
  }
  _hasReported = true;
  // The error decides: a status that holds both a URL and an error is a failure.
  const auto type = _resultError ? BGLCopierCallbackType::Failed : BGLCopierCallbackType::Finished;
  return Report{type, _resultURL, _resultError};
}

std::string BGLCopier::description() const {
  const Lock lock(_mutex);
  // Copiers have no allocator of their own.
  return format("<BGLCopier %p [%p]> {\n", this, nullptr) +
         format("RunLoopSource: %p", _source ? _source->address() : nullptr) + format("Source: %@", _setup.source) +
         format("Dest: %@", _setup.destination) + "}";
}

// ---- The functions

Result<BGLCopierRef> BGLCreateCopierAndReturnError(const URL& source, const URL& destination,
                                                   std::optional<std::string> uniqueIdentifier, Flags<CopierFlag> flags,
                                                   BGLCopierCallback callback, std::optional<BGLReader> reader) {
  if (!callback) return fail(copierError(makeError(Errno::InvalidArgument), "NULL callback", __LINE__));
  // Only the presence of a path is checked here; start checks the lengths.
  if (!source.fileSystemPath())
    return fail(copierError(makeError(Errno::NoMemory), "Could not copy source URL", __LINE__));
  if (!destination.fileSystemPath())
    return fail(copierError(makeError(Errno::NoMemory), "Could not copy destination URL", __LINE__));

  const Result<SendPort> service = SendPort::lookUp(kServiceName);
  if (!service) {
    explainUnreachableService(kPlatformLog, "platformd", kServiceName, SOCK_SEQPACKET);
    return fail(copierError(service.error(), "Could not look up BGL service", __LINE__));
  }
  Result<Port> callbackPort = Port::create();
  if (!callbackPort) return fail(copierError(callbackPort.error(), "Could not allocate port receive right", __LINE__));
  // The service gets the only send right, so that its end of the session is the port's last sender.
  Result<SendPort> session = BGL_create_session(*service, std::move(callbackPort->sender));
  if (!session) return fail(copierError(session.error(), "Could not create BGL session", __LINE__));

  // Read now, because the receiver is moved into the copier next.
  const uint32_t portName = callbackPort->receiver.name();
  const auto copier = std::make_shared<BGLCopier>(
      BGLCopier::Setup{source, destination, std::move(uniqueIdentifier), flags, std::move(callback), std::move(reader)},
      std::move(callbackPort->receiver), std::move(*session));
  PortMap& map = portMap();
  const std::lock_guard lock(map.mutex);
  // From here on the map holds a reference. A caller who merely drops its own leaves the copier
  // alive with its ports open.
  map.copiers[portName] = copier;
  return copier;
}

BGLCopierRef BGLCreateCopier(const URL& source, const URL& destination, std::optional<std::string> uniqueIdentifier,
                             Flags<CopierFlag> flags, BGLCopierCallback callback, std::optional<BGLReader> reader) {
  return BGLCreateCopierAndReturnError(source, destination, std::move(uniqueIdentifier), flags, std::move(callback),
                                       std::move(reader))
      .value_or(nullptr);
}

// This function and the ones below use the copier unchecked, so the null that BGLCreateCopier
// gives on failure must not reach them.
bool BGLCopierScheduleWithRunLoop(const BGLCopierRef& copier, const RunLoop& runLoop, std::string_view mode) {
  return copier->schedule(runLoop, mode);
}

void BGLCopierUnscheduleFromRunLoop(const BGLCopierRef& copier, const RunLoop& runLoop, std::string_view mode) {
  copier->unschedule(runLoop, mode);
}

bool BGLCopierStart(const BGLCopierRef& copier) { return copier->start(); }

// True whether or not the request went out, also for an invalidated copier.
bool BGLCopierCancelCopy(const BGLCopierRef& copier) {
  copier->cancel();
  return true;
}

void BGLCopierInvalidate(const BGLCopierRef& copier) { copier->invalidate(); }

URL BGLCopierCopySourceURL(const BGLCopierRef& copier) { return copier->source(); }
URL BGLCopierCopyDestinationURL(const BGLCopierRef& copier) { return copier->destination(); }
std::optional<URL> BGLCopierCopyResultURL(const BGLCopierRef& copier) { return copier->resultURL(); }
std::optional<Error> BGLCopierCopyResultError(const BGLCopierRef& copier) { return copier->resultError(); }
std::string BGLCopierCopyDescription(const BGLCopierRef& copier) { return copier->description(); }

size_t BGLCopierCountLive() {
  PortMap& map = portMap();
  const std::lock_guard lock(map.mutex);
  return map.copiers.size();
}

}  // namespace quodra
