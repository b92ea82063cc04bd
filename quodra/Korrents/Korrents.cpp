/*
 * Checks what callers of the public functions pass, then hands the work to a KorrentStream or
 * sends a request to the service. Both ways to create a stream meet in createStream(), which turns
 * the paths into a registration and, on request, a root watcher; streamOrNull() then turns an
 * error into a complaint and a null reference. Functions that take a stream deal with null here
 * and leave locking and the order of calls to the stream. Those that take no stream look the
 * service up anew on each call and turn a failure into 0, false or nothing.
 */
#include <sys/epoll.h>

#include <algorithm>
#include <cstdio>

#include <quodra/Korrents/Complaints.h>
#include <quodra/Korrents/Korrents.h>
#include <quodra/Korrents/Routines.h>
#include <quodra/Korrents/Stream.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/Volumes.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {
namespace {

using namespace korrents;

constexpr size_t kPathCapacity = 1024;
constexpr size_t kMostExclusions = 8;

// The default argument is evaluated where exists() is called, so the complaint names the public
// function and not this helper. A caller that passes a function name of its own overrides that.
bool exists(const KorrentStreamRef& stream, std::string_view function = __builtin_FUNCTION()) {
  if (!stream) complain("%s(): failed assertion '%s'\n", function, "streamRef != NULL");
  return stream != nullptr;
}

// A path of 1023 bytes passes and one of 1024 does not. A zero byte inside would cut the path
// short wherever it is used as a C string.
bool isUsablePath(const std::string& path) { return path.size() < kPathCapacity && path.find('\0') == path.npos; }

// What is negative or no number becomes 0, and what is huge the largest.
uint64_t truncated(double number) { return *Value(number).unsignedInteger(); }

// Watched paths need not exist, so one that does not resolve still has to give a path, and the
// file URL supplies it.
std::string absolutePath(const std::string& path) { return canonicalPath(path).value_or(URL::file(path).path()); }

// As it was given, unless it resolves to a place on the device.
std::string pathOnVolume(const std::string& path, const std::optional<std::string>& mountPoint) {
  // Without a mount point there is nothing to resolve against, as when the device is not mounted.
  if (!mountPoint) return path;
  // Resolved as a full path, then cut back: with the mount point /mnt/a, a path that leads to
  // /mnt/a/real is taken relative to /mnt/a again. If that cannot be done, the path stays as
  // given.
  const auto resolved = canonicalPath(appendingPathComponent(*mountPoint, path));
  return resolved ? std::string(pathRelativeTo(*resolved, *mountPoint).value_or(path)) : path;
}

// A device of 0 stands for none, and the paths are then absolute. What the caller passed is
// checked before a descriptor is opened, and any failure comes back as an error that
// streamOrNull() reports.
Result<KorrentStreamRef> createStream(KorrentStreamCallback callback, int32_t device,
                                      const std::vector<std::string>& paths, KorrentEventId sinceWhen, Seconds latency,
                                      Flags<KorrentStreamFlag> flags) {
  if (flags.has(KorrentStreamFlag::ExtendedData) && !flags.has(KorrentStreamFlag::StringPaths))
    return fail(Errno::InvalidArgument, "Extended data needs string paths.");
  // One bad path refuses the whole stream, since a shorter list would silently leave something
  // unwatched.
  if (!std::all_of(paths.begin(), paths.end(), isUsablePath)) {
    complain("%s: %s: ERROR: RBStringGetCString() failed", "KorrentStreamCreate", __func__);
    return fail(Errno::InvalidArgument, "A path is too long or holds a zero byte.");
  }

  // The registration counts latency in whole microseconds: 0.25 seconds becomes 250000, and a
  // negative latency becomes 0.
  file_events::Registration registration{
      .device = device, .latency = truncated(latency.count() * 1e6), .flags = flags.bits(), .sinceWhen = sinceWhen};
  const std::optional<std::string> mountPoint = device ? mountPointOfDevice(device) : std::nullopt;
  std::vector<std::string> roots;
  // Two lists grow side by side: the registration's paths, which may be relative to the device,
  // and the full paths that the root watcher needs to find the files. Their order must stay the
  // same, because the stream uses an index from the root watcher to look up its own path.
  for (const std::string& path : paths) {
    registration.paths.push_back(device ? pathOnVolume(path, mountPoint) : absolutePath(path));
    roots.push_back(appendingPathComponent(mountPoint.value_or("/"), registration.paths.back()));
  }

  // The set is one descriptor that becomes readable when any member does. Run loop and queue
  // sources can therefore stay as they are while the event port behind it is replaced.
  FileDescriptor waitSet(::epoll_create1(EPOLL_CLOEXEC));
  if (!waitSet) return failWithErrno();
  std::optional<RootWatcher> rootWatcher;
  // The watches are set now, but the descriptor joins the wait set only in start(). A root that is
  // replaced in between is thus reported once the stream runs.
  if (flags.has(KorrentStreamFlag::WatchRoot)) rootWatcher.emplace(QD_TRY(RootWatcher::create(roots)));
  return std::make_shared<KorrentStream>(std::move(callback), std::move(registration), std::move(waitSet),
                                         std::move(rootWatcher));
}

// The default argument again names the public function that was called.
KorrentStreamRef streamOrNull(Result<KorrentStreamRef> stream, std::string_view caller = __builtin_FUNCTION()) {
  if (!stream) complain("%s: ERROR: %@", caller, stream.error().localizedDescription());
  return stream.value_or(nullptr);
}

}  // namespace

KorrentStreamRef KorrentStreamCreate(KorrentStreamCallback callback, const std::vector<std::string>& paths,
                                     KorrentEventId sinceWhen, Seconds latency, Flags<KorrentStreamFlag> flags) {
  return streamOrNull(createStream(std::move(callback), 0, paths, sinceWhen, latency, flags));
}

KorrentStreamRef KorrentStreamCreateRelativeToDevice(KorrentStreamCallback callback, int32_t device,
                                                     const std::vector<std::string>& paths, KorrentEventId sinceWhen,
                                                     Seconds latency, Flags<KorrentStreamFlag> flags) {
  // createStream() would take 0 to mean no device and watch absolute paths instead.
  if (!require(device > 0, "deviceToWatch > 0", __func__)) return nullptr;
  return streamOrNull(createStream(std::move(callback), device, paths, sinceWhen, latency, flags));
}

bool KorrentStreamSetExclusionPaths(const KorrentStreamRef& stream, const std::vector<std::string>& paths) {
  if (!stream) return false;
  const bool isSound =
      !paths.empty() && paths.size() <= kMostExclusions && std::all_of(paths.begin(), paths.end(), isUsablePath);
  std::vector<std::string> exclusions;
  // An unsound list is not copied at all, so the exclusions stay empty.
  for (size_t i = 0; isSound && i < paths.size(); ++i)
    exclusions.push_back(stream->device() ? paths[i] : absolutePath(paths[i]));
  // The order of the two operands matters: setExclusions() has to run for a refused list too, to
  // clear an earlier one. Nine paths, for example, leave no exclusions and give false. On a
  // started stream it changes nothing and gives false.
  return stream->setExclusions(std::move(exclusions)) && isSound;
}

void KorrentStreamScheduleWithRunLoop(const KorrentStreamRef& stream, const RunLoop& runLoop, std::string_view mode) {
  if (exists(stream)) stream->schedule(runLoop, mode);
}

void KorrentStreamUnscheduleFromRunLoop(const KorrentStreamRef& stream, const RunLoop& runLoop, std::string_view mode) {
  if (exists(stream)) stream->unschedule(runLoop, mode);
}

void KorrentStreamSetDispatchQueue(const KorrentStreamRef& stream, const std::optional<Queue>& queue) {
  if (exists(stream)) stream->setQueue(queue);
}

bool KorrentStreamStart(const KorrentStreamRef& stream) { return exists(stream) && stream->start(); }

void KorrentStreamStop(const KorrentStreamRef& stream) {
  if (exists(stream)) stream->stop();
}

void KorrentStreamInvalidate(const KorrentStreamRef& stream) {
  if (exists(stream)) stream->invalidate();
}

KorrentEventId KorrentStreamFlushAsync(const KorrentStreamRef& stream) {
  return exists(stream) ? stream->flushAsync() : 0;
}

// With a reference of its own, since the callback may release the caller's.
void KorrentStreamFlushSync(const KorrentStreamRef& stream) {
  if (exists(stream)) KorrentStreamRef(stream)->flushSync();
}

KorrentEventId KorrentStreamGetLatestEventId(const KorrentStreamRef& stream) {
  return exists(stream) ? stream->latestEventID() : 0;
}

int32_t KorrentStreamGetDeviceBeingWatched(const KorrentStreamRef& stream) {
  // A stream that was created without a device gives 0 as well, so only the complaint tells a null
  // stream apart.
  return exists(stream) ? stream->device() : 0;
}

std::vector<std::string> KorrentStreamCopyPathsBeingWatched(const KorrentStreamRef& stream) {
  return exists(stream) ? stream->paths() : std::vector<std::string>();
}

std::optional<std::string> KorrentStreamCopyDescription(const KorrentStreamRef& stream) {
  // Null is answered quietly here, without a complaint.
  if (!stream) return std::nullopt;
  return stream->description(KorrentStream::Detail::Brief);
}

void KorrentStreamShow(const KorrentStreamRef& stream) {
  if (stream) std::fputs(stream->description(KorrentStream::Detail::Full).c_str(), stderr);
}

KorrentEventId KorrentsGetCurrentEventId() {
  // Either step may fail and give 0, but only a failed connection is complained of.
  return Korrents_connect(__func__).and_then(f2d_get_current_event_id_rpc).value_or(0);
}

KorrentEventId KorrentsGetLastEventIdForDeviceBeforeTime(int32_t device, Date time) {
  const Result<SendPort> service = Korrents_connect(__func__);
  // Fractions of a second are dropped, and a time below zero counts as 0.
  return service ? f2d_get_last_event_for_device_before_time_rpc(*service, device, truncated(time.seconds)).value_or(0)
                 : 0;
}

std::optional<UUID> KorrentsCopyUUIDForDevice(int32_t device) {
  if (!require(device > 0, "dev > 0", __func__)) return std::nullopt;
  const Result<SendPort> service = Korrents_connect(__func__);
  // "NO-UUID" does not parse.
  return service ? UUID::parse(f2d_get_server_uuid_rpc(*service, device).value_or("")) : std::nullopt;
}

bool KorrentsPurgeEventsForDeviceUpToEventId(int32_t device, KorrentEventId id) {
  const Result<SendPort> service = Korrents_connect(__func__);
  if (!service) return false;
  // Logged before the request goes out, so the attempt is on record whatever the service answers.
  QD_LOG_FAULT(kPlatformLog, "dev %d (%s) : purging events up to event id %lld", device, mountPointOfDevice(device),
               id);
  const Result<int32_t> result = f2d_purge_events_for_device_up_to_event_id_rpc(*service, device, id);
  if (!result)
    complain("%s: f2d_purge_events_for_device_up_to_event_id_rpc() failed: %d", __func__, result.error().code());
  // There are two ways to fail: no proper reply, which was complained of above, or a reply that
  // holds a number other than 0, which gives false without a complaint.
  return result == 0;
}

}  // namespace quodra
