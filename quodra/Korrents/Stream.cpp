/*
 * Runs a stream: registers it with the service, receives batches and hands them to the callback. A
 * wait set holds the event port and the root watcher's descriptor; whichever source serves it
 * calls handleReadiness(), which reports root changes first and then takes one message. One mutex
 * guards the state and is released around the callback, so what was read before a callback has to
 * be checked again after it. A Link stands for one registration: starting and reconnecting make
 * one, stopping and the service's death drop it. The registration's sinceWhen moves on with each
 * delivery, so a later start continues from there.
 */
#include <sys/epoll.h>

#include <algorithm>
#include <bit>

#include <quodra/Korrents/Batches.h>
#include <quodra/Korrents/Complaints.h>
#include <quodra/Korrents/Routines.h>
#include <quodra/Korrents/Stream.h>
#include <quodra/Platform/Core/ScopeExit.h>

namespace quodra {
namespace {

using namespace korrents;

// A synchronous flush runs the run loop in this mode, in which only the stream is served.
constexpr std::string_view kFlushMode = "com.zorvel.Korrents";
// The length of one pass, not a limit on the flush, which goes on with another pass after a
// time-out.
constexpr Seconds kFlushRunTime{5};
// How long a service that has died is given to come back.
constexpr Seconds kReconnectionPatience{5};

bool endsHistory(const KorrentEvent& event) { return event.flags.has(KorrentEventFlag::HistoryDone); }

}  // namespace

// Members are initialised in the order of their declaration, so _registration has to be declared
// before _awaitsHistory, which reads it. A stream that starts from now has no history to wait for.
KorrentStream::KorrentStream(KorrentStreamCallback callback, file_events::Registration registration,
                             FileDescriptor waitSet, std::optional<RootWatcher> rootWatcher)
    : _callback(std::move(callback)),
      _waitSet(std::move(waitSet)),
      _registration(std::move(registration)),
      _awaitsHistory(_registration.sinceWhen != kKorrentEventIdSinceNow),
      _rootWatcher(std::move(rootWatcher)) {}

// No lock is needed: the last reference is gone, and handlers hold only weak ones. Misuse is
// reported, but the registration and the run loop source are still cleared away.
KorrentStream::~KorrentStream() {
  require(!_isStarted, "KorrentStream was released (causing it to be deallocated) without calling KorrentStreamStop()",
          "KorrentStreamRelease");
  require(!isScheduled(),
          "KorrentStream was released (causing it to be deallocated) without calling KorrentStreamInvalidate()",
          "KorrentStreamRelease");
  halt();
  if (_runLoopSource) _runLoopSource->invalidate();
}

KorrentEventId KorrentStream::latestEventID() const {
  const Lock lock(_mutex);
  // Until a batch has been delivered this is the ID that the stream was created with, which may be
  // kKorrentEventIdSinceNow.
  return _registration.sinceWhen;
}

bool KorrentStream::setExclusions(std::vector<std::string> paths) {
  const Lock lock(_mutex);
  // The service learns the exclusions when the stream registers, so a running registration would
  // not notice a change.
  if (!_isStarted) _registration.exclusions = std::move(paths);
  return !_isStarted;
}

// ---- Scheduling

Block KorrentStream::makeHandler() {
  // The stream owns the sources that hold this handler, so a strong reference would keep it alive
  // for good. While the handler runs, the locked reference keeps the stream in place.
  return [weak = weak_from_this()] {
    if (const KorrentStreamRef stream = weak.lock()) stream->handleReadiness();
  };
}

void KorrentStream::schedule(const RunLoop& runLoop, std::string_view mode) {
  const Lock lock(_mutex);
  if (_isInvalidated) return;
  // One source serves however many run loops and modes the stream is added to.
  if (!_runLoopSource) _runLoopSource.emplace(_waitSet.get(), makeHandler());
  runLoop.add(*_runLoopSource, mode);
  // Only the latest run loop is remembered. flushSync() uses it to tell whether it is called on
  // the thread that delivers.
  _runLoop = runLoop;
  _runLoopMode = mode;
}

void KorrentStream::unschedule(const RunLoop& runLoop, std::string_view mode) {
  const Lock lock(_mutex);
  if (!require(_runLoopSource.has_value(),
               "Must call KorrentStreamScheduleWithRunLoop() before calling KorrentStreamUnscheduleFromRunLoop()",
               "KorrentStreamUnscheduleFromRunLoop"))
    return;
  runLoop.remove(*_runLoopSource, mode);
  _runLoop.reset();
  _runLoopMode.clear();
  // flushSync() stops waiting when nobody is left to deliver, so it has to look again.
  _progress.notify_all();
}

void KorrentStream::setQueue(const std::optional<Queue>& queue) {
  const Lock lock(_mutex);
  // The old source goes before the new one is made, so that two queues do not serve the same set.
  _queueSource.reset();
  if (queue && !_isInvalidated) _queueSource.emplace(_waitSet.get(), Readiness::Readable, *queue, makeHandler());
  _progress.notify_all();
}

void KorrentStream::setWaitingFor(int descriptor, bool waiting) {
  // This is level-triggered: the set stays readable while messages wait, which lets
  // handleReadiness() take one at a time.
  epoll_event event{.events = EPOLLIN, .data = {}};
  if (::epoll_ctl(_waitSet.get(), waiting ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, descriptor, &event) != 0) {
    complain("%s: ERROR: epoll_ctl(%d) => %m", __func__, descriptor);
  }
}

// ---- Starting and stopping

bool KorrentStream::start() {
  constexpr std::string_view kName = "KorrentStreamStart";
  const Lock lock(_mutex);
  if (!require(!_isStarted, "Must not call KorrentStreamStart() more than once", kName) ||
      !require(isScheduled(), "Must call KorrentStreamScheduleWithRunLoop() before calling KorrentStreamStart()",
               kName)) {
    return false;
  }
  const Result<SendPort> service = Korrents_connect(kName);
  // A first start uses the ID given at creation, a later one the latest delivered ID, so events
  // from the time between are asked for.
  if (!service || !register_with_server(*service, _registration.sinceWhen)) return false;
  // The root watcher joins only after registering has worked, so a failed start leaves nothing
  // behind in the wait set.
  if (_rootWatcher) setWaitingFor(_rootWatcher->descriptor(), true);
  // The lock has been held since before the registration. A batch that arrives early therefore
  // waits in handleReadiness() until the stream counts as started.
  return _isStarted = true;
}

void KorrentStream::stop() {
  const Lock lock(_mutex);
  halt();
}

void KorrentStream::invalidate() {
  constexpr std::string_view kName = "KorrentStreamInvalidate";
  const Lock lock(_mutex);
  if (!require(isScheduled(), "Must call KorrentStreamScheduleWithRunLoop() before calling KorrentStreamInvalidate()",
               kName))
    return;
  // This complaint does not end the call: a stream that is still running is stopped here.
  require(!_isStarted, "Must call KorrentStreamStop() before calling KorrentStreamInvalidate()", kName);
  halt();
  // From now on schedule() and setQueue() attach nothing.
  _isInvalidated = true;
  if (_runLoopSource) _runLoopSource->invalidate();
  _runLoopSource.reset();
  _runLoop.reset();
  _queueSource.reset();
}

// Each registration has a port of its own, of which only the service keeps a sender. So nothing from an earlier one can
// arrive, and the port itself tells of the service's death, after the last event.
Result<> KorrentStream::register_with_server(const SendPort& service, KorrentEventId sinceWhen) {
  // A copy, because reconnect() registers from now on while the stored sinceWhen must keep the
  // latest ID.
  file_events::Registration registration = _registration;
  registration.sinceWhen = sinceWhen;
  const Result<> registered = Port::create().and_then([&](Port port) -> Result<> {
    SendPort requests = QD_TRY(f2d_register_rpc(service, registration, std::move(port.sender)));
    // A new object for each registration, so that comparing pointers shows whether a link is still
    // the current one.
    _link = std::make_shared<Link>(Link{std::move(port.receiver), std::move(requests)});
    setWaitingFor(_link->events.descriptor(), true);
    return {};
  });
  if (!registered) {
    complain("%s: %s: ERROR: f2d_register_rpc() => %s (%d)", "KorrentStream", __func__, wordsFor(registered.error()),
             registered.error().code());
  }
  return registered;
}

void KorrentStream::dropLink() {
  // Removed by hand, because a delivery or a flush may still share the link. Its descriptor would
  // then stay open, and in the set, after the reset below.
  setWaitingFor(_link->events.descriptor(), false);
  _link.reset();
  // Wakes a flush that waits on this link, for which nothing more will come.
  _progress.notify_all();
}

void KorrentStream::halt() {
  // Taking the flag down first makes a second call do nothing, so stop(), invalidate() and the
  // destructor can all call this.
  if (!std::exchange(_isStarted, false)) return;
  if (_rootWatcher) setWaitingFor(_rootWatcher->descriptor(), false);
  // A started stream has no link while it reconnects, or after that has failed.
  if (!_link) return;
  // A failure is only reported; the link is dropped on this side in any case.
  if (const Result<> done = f2d_unregister_rpc(_link->requests); !done) {
    complainOfError("%s: ERROR: f2d_unregister_rpc() => %s (%d)", "KorrentStreamStop", done.error());
  }
  dropLink();
}

// ---- Delivery

void KorrentStream::handleReadiness() {
  Lock lock(_mutex);
  if (_isStarted && _rootWatcher) {
    // The callback may stop the stream between two roots. callBack() then skips the rest, and the
    // link is tested only after the loop.
    for (const size_t index : _rootWatcher->process_dir_events())
      root_dir_event_callback(lock, index, KorrentEventFlag::RootChanged);
  }
  if (!_link) return;
  // Errors other than NoSenders are passed over, since the set may have become readable for the
  // root watcher alone.
  const Result<PortMessage> message = _link->events.receive();
  if (message) {
    deliverBatch(lock, *message);
  } else if (message.is(PortError::NoSenders)) {
    reconnect(lock);
  }
}

void KorrentStream::deliverBatch(Lock& lock, const PortMessage& message) {
  const std::vector<KorrentEvent> events = KorrentsD2F_server(message, _registration);
  if (events.empty()) return;
  const std::shared_ptr<Link> link = _link;  // The callback may stop the stream.
  // receivedID rises before the callback and deliveredID after it. flushSync() relies on the
  // difference: on the run loop's thread it goes by the first, since a flush from inside the
  // callback would otherwise wait for itself, and elsewhere by the second.
  for (const KorrentEvent& event : events) link->receivedID = std::max(link->receivedID, event.id);

  // A stream that is only going on from where it stopped did not ask to hear where the history ends.
  const bool isUnwantedMarker = events.size() == 1 && endsHistory(events.front()) && !_awaitsHistory;
  // Only after the test above, which needs the old value: the first marker of a replay is passed
  // on, and a lone one after a restart is dropped. A marker that shares its batch with other
  // events is delivered with them.
  if (std::any_of(events.begin(), events.end(), endsHistory)) _awaitsHistory = false;
  if (!isUnwantedMarker) {
    KorrentEventId& latest = _registration.sinceWhen;
    // kKorrentEventIdSinceNow is the largest number and would win every comparison, so it counts
    // as 0: a first batch that ends at 70 gives 70. This happens before the callback, which thus
    // sees its own batch as the latest and may restart the stream after it.
    latest = std::max(latest == kKorrentEventIdSinceNow ? 0 : latest, link->receivedID);
    callBack(lock, events);
  }
  link->deliveredID = link->receivedID;
  _progress.notify_all();
}

void KorrentStream::reconnect(Lock& lock) {
  constexpr std::string_view kName = "server_gone_callback";
  // The new registration starts from now, so it has no history to announce.
  _awaitsHistory = false;
  dropLink();

  // The search may take seconds, during which stop() and the other calls must not block.
  lock.unlock();
  const Result<SendPort> service = Korrents_connect(kName, kReconnectionPatience);
  lock.lock();
  if (!_isStarted || _link) return;  // Stopped meanwhile, and perhaps started again.
  // The stream stays started but without a link. Root changes are still reported, while events
  // from the service need a stop and another start.
  if (!service) return complain("%s: failed to reconnect to server! (kr 0x%x)", kName, service.error().code());
  // What happened while the service was away is not replayed. The loop below tells the callback to
  // scan each path instead.
  if (const Result<> registered = register_with_server(*service, kKorrentEventIdSinceNow); !registered) {
    return complain("%s: re-registering with server failed and returned %d (f2d port %p)", kName,
                    registered.error().code(), service->name());
  }
  for (size_t index = 0; index < paths().size(); ++index) {
    root_dir_event_callback(lock, index, KorrentEventFlag::MustScanSubtree | KorrentEventFlag::KernelDropped);
  }
}

void KorrentStream::root_dir_event_callback(Lock& lock, size_t index, Flags<KorrentEventFlag> flags) {
  // The ID stays 0 and sinceWhen is left alone, so these events do not move the place where a
  // restart goes on.
  const KorrentEvent event{paths()[index], flags};
  callBack(lock, {&event, 1});
}

void KorrentStream::callBack(Lock& lock, std::span<const KorrentEvent> events) {
  // Tested for every call, because the lock was free during the one before and the stream may have
  // been stopped.
  if (!_callback || !_isStarted) return;
  // The callback may call the stream's functions, which take this same lock.
  lock.unlock();
  // The reference passed along keeps the stream alive until the callback returns.
  _callback(shared_from_this(), events);
  lock.lock();
}

// ---- Flushing

KorrentEventId KorrentStream::flushAsync() {
  constexpr std::string_view kName = "KorrentStreamFlushAsync";
  const Lock lock(_mutex);
  // A stream that is between two links gives 0 without a complaint.
  if (!require(_isStarted, "Must call KorrentStreamStart() before calling KorrentStreamFlushAsync()", kName) || !_link)
    return 0;
  const Result<uint64_t> lastID = f2d_flush_rpc(_link->requests);
  if (!lastID) complainOfError("%s: ERROR: f2d_flush_rpc() => %s (%d)", kName, lastID.error());
  return lastID.value_or(0);
}

// The history and its marker have IDs like any other event, so waiting for the last ID waits for them too.
void KorrentStream::flushSync() {
  constexpr std::string_view kName = "KorrentStreamFlushSync";
  Lock lock(_mutex);
  if (!require(_isStarted, "Must call KorrentStreamStart() before calling KorrentStreamFlushSync()", kName) || !_link)
    return;
  // Holding the link also keeps its address from being used for a new one, which would spoil the
  // comparison of pointers below.
  const std::shared_ptr<Link> link = _link;
  const Result<uint64_t> lastID = f2d_flush_rpc(link->requests);
  if (!lastID) {
    return complain("%s(streamRef = %p): ERROR: f2d_flush_rpc() => %s (%d)", kName, this, wordsFor(lastID.error()),
                    lastID.error().code());
  }
  // An ID of 0 passes, and the waits below then end at once, as there is nothing to wait for.
  if (!require(static_cast<int64_t>(*lastID) >= 0, "(SInt64)last_id > 0LL", kName)) return;

  // Deliveries come on this thread, so waiting for the condition here would block the very batch
  // that is awaited. The loop is run instead.
  if (_runLoop && _runLoop->isCurrent()) {
    // A callback that is running can only be the caller.
    runLoopUntil(lock, [&] { return _link != link || link->receivedID >= *lastID; });
  } else {
    // Ends when the last ID has been through the callback, when the link is gone, or when neither
    // run loop nor queue is left. If the service answers 70, a batch that ends at 70 ends the wait
    // only after its callback has returned.
    _progress.wait(lock, [&] { return _link != link || link->deliveredID >= *lastID || !(_runLoop || _queueSource); });
  }
}

void KorrentStream::runLoopUntil(Lock& lock, FunctionRef<bool()> isDone) {
  constexpr std::string_view kName = "KorrentStreamFlushSync";
  // A source of its own, in a mode of its own, leaves the caller's other sources unserved during
  // the flush. It is invalidated on every way out.
  const RunLoopSource source(_waitSet.get(), makeHandler());
  const ScopeExit finish([&] { source.invalidate(); });
  RunLoop::current().add(source, kFlushMode);

  for (unsigned timeOuts = 0; !isDone();) {
    // The handler that runs in this pass takes the lock itself; isDone() is called with it held.
    lock.unlock();
    const RunLoop::Outcome outcome = RunLoop::runInMode(kFlushMode, kFlushRunTime, RunLoop::Return::AfterSourceHandled);
    lock.lock();
    if (outcome == RunLoop::Outcome::HandledSource) continue;
    // Neither a stopped loop nor a mode without sources will deliver, so the flush ends here with
    // its events possibly still to come.
    if (outcome != RunLoop::Outcome::TimedOut) {
      const bool wasStopped = outcome == RunLoop::Outcome::Stopped;
      return complain("%s(streamRef = %p): ERROR: RBRunLoopRunInMode() => %s (%d)", kName, this,
                      wasStopped ? "The run loop was stopped with RBRunLoopStop."
                                 : "The run loop mode mode has no sources or timers.",
                      outcome);
    }
    // At the first, third, fifth, ninth and so on.
    if (timeOuts != 1 && std::popcount(timeOuts) <= 1) {
      // timeOuts counts the passes that timed out before this one: 0 reports 5 seconds, 2 reports
      // 15, 4 reports 25 and 8 reports 45. The gaps widen so that a long wait does not flood
      // standard error.
      complain("%s(streamRef = %p): WARNING: RBRunLoopRunInMode() => %s (%d) (%.2f seconds)", kName, this,
               "The run loop timed out.", outcome, (timeOuts + 1) * kFlushRunTime.count());
    }
    ++timeOuts;
  }
}

std::string KorrentStream::description(Detail detail) const {
  const Lock lock(_mutex);
  const bool isFull = detail == Detail::Full;
  const auto list = [](std::string_view pattern, const std::vector<std::string>& paths) {
    std::string lines;
    for (size_t i = 0; i < paths.size(); ++i) lines += format(pattern, i, paths[i]);
    return lines;
  };

  std::string text = format("KorrentStreamRef @ %p:\n", this);
  text += format("   callback = %p\n", _callback ? &_callback : nullptr);
  // Shows 0 while there is no link.
  if (isFull) text += format("   f2d_private_port = 0x%x\n", _link ? _link->requests.name() : 0);
  text += format("   numPathsToWatch = %lu\n", paths().size());
  text += format("   pathsToWatch = %p\n", paths().data());
  text += list("        pathsToWatch[%d] = '%s'\n", paths());
  if (isFull) {
    text += format("   numPathsToExclude = %lu\n", _registration.exclusions.size());
    text += list("        pathsToExclude[%d] = '%s'\n", _registration.exclusions);
  }
  // Shown as a signed number, so kKorrentEventIdSinceNow appears as -1.
  text += format("   latestEventId = %lld\n", static_cast<int64_t>(_registration.sinceWhen));
  text += format("   latency = %llu (microseconds)\n", _registration.latency);
  text += format("   flags = 0x%08x\n", _registration.flags);
  text += format(isFull ? "   runLoop = %p\n" : "\trunLoop = %p\n", _runLoop ? _runLoop->address() : nullptr);
  text += format(isFull ? "   runLoopMode = %p\n" : "\trunLoopMode = %p\n", _runLoop ? &_runLoopMode : nullptr);
  return text;
}

}  // namespace quodra
