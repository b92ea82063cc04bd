// File-system events: a stream tells its owner what changes under some paths, in batches, on a run loop or a queue.
//
//   KorrentStreamRef stream = KorrentStreamCreate(
//       [](const KorrentStreamRef&, std::span<const KorrentEvent> events) { ... },
//       {"/data/inbox"}, kKorrentEventIdSinceNow, Seconds(0.1));
//   KorrentStreamSetDispatchQueue(stream, queue);
//   KorrentStreamStart(stream);
//   ...
//   KorrentStreamStop(stream);
//   KorrentStreamInvalidate(stream);
//
// Any thread may call these, and so may the callback. A call out of this order, or on a null stream, is reported on
// standard error and does nothing. The events come from platformd; a stream outlives its restart.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/RunLoop.h>
#include <quodra/Platform/Values/Date.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {

// IDs rise with time, across all streams and devices.
using KorrentEventId = uint64_t;
inline constexpr KorrentEventId kKorrentEventIdSinceNow = UINT64_MAX;

enum class KorrentStreamFlag : uint32_t {
  StringPaths = 0x1,    // Changes nothing by itself.
  WatchRoot = 0x4,      // Report RootChanged.
  ExtendedData = 0x40,  // Report file identifiers. Needs StringPaths.
};
QD_FLAGS(KorrentStreamFlag);

// Changes to one path that follow each other closely may come as one event, with all their flags.
enum class KorrentEventFlag : uint32_t {
  MustScanSubtree = 0x1,  // Anything at or below the path may have changed.
  // Events were lost, or the history does not reach back far enough. One event comes for each watched path.
  ServiceDropped = 0x2,
  KernelDropped = 0x4,
  HistoryDone = 0x10,  // What follows is news. This event has no path.
  RootChanged = 0x20,  // A watched path names another file than before, or none. The event's ID is 0.
  Created = 0x100,
  Removed = 0x200,
  StatusChanged = 0x400,  // Its mode, owner, times or attributes.
  Renamed = 0x800,        // One event comes for the old path and one for the new.
  Modified = 0x1000,
  IsFile = 0x10000,  // Anything but a folder.
  IsFolder = 0x20000,
};
QD_FLAGS(KorrentEventFlag);

struct KorrentEvent {
  std::string path;
  Flags<KorrentEventFlag> flags;
  KorrentEventId id = 0;
  std::optional<int64_t> fileID{};  // The inode number, when it was asked for and is known.
};

class KorrentStream;
// A stream lives for as long as a reference to it does.
using KorrentStreamRef = std::shared_ptr<KorrentStream>;
using KorrentStreamCallback = std::function<void(const KorrentStreamRef& stream, std::span<const KorrentEvent> events)>;

// The paths need not exist. Events after `sinceWhen` are replayed first, as far as they were seen. An event waits up to
// `latency` for others to share its batch. Null on failure.
QD_EXPORT KorrentStreamRef KorrentStreamCreate(KorrentStreamCallback callback, const std::vector<std::string>& paths,
                                               KorrentEventId sinceWhen, Seconds latency,
                                               Flags<KorrentStreamFlag> flags = {});
// All paths, those of events too, are relative to the mount point of `device`.
QD_EXPORT KorrentStreamRef KorrentStreamCreateRelativeToDevice(KorrentStreamCallback callback, int32_t device,
                                                               const std::vector<std::string>& paths,
                                                               KorrentEventId sinceWhen, Seconds latency,
                                                               Flags<KorrentStreamFlag> flags = {});

// Nothing at or below these paths is reported. One to eight of them, before the stream is started; a list that is
// refused leaves none.
QD_EXPORT bool KorrentStreamSetExclusionPaths(const KorrentStreamRef& stream, const std::vector<std::string>& paths);

QD_EXPORT void KorrentStreamScheduleWithRunLoop(const KorrentStreamRef& stream, const RunLoop& runLoop,
                                                std::string_view mode = kRunLoopDefaultMode);
QD_EXPORT void KorrentStreamUnscheduleFromRunLoop(const KorrentStreamRef& stream, const RunLoop& runLoop,
                                                  std::string_view mode = kRunLoopDefaultMode);
// No queue takes the stream off the one that it has.
QD_EXPORT void KorrentStreamSetDispatchQueue(const KorrentStreamRef& stream, const std::optional<Queue>& queue);

// A stream that is started again goes on after its latest event.
QD_EXPORT bool KorrentStreamStart(const KorrentStreamRef& stream);
// A batch that is being delivered on another thread is not waited for.
QD_EXPORT void KorrentStreamStop(const KorrentStreamRef& stream);
// Takes the stream off every run loop and queue for good.
QD_EXPORT void KorrentStreamInvalidate(const KorrentStreamRef& stream);

// Has every change made so far sent without delay, and returns the last of their IDs; 0 when there never was one.
QD_EXPORT KorrentEventId KorrentStreamFlushAsync(const KorrentStreamRef& stream);
// The same, and returns once the callback has had them. Not allowed on the stream's own queue.
QD_EXPORT void KorrentStreamFlushSync(const KorrentStreamRef& stream);

QD_EXPORT KorrentEventId KorrentStreamGetLatestEventId(const KorrentStreamRef& stream);
QD_EXPORT int32_t KorrentStreamGetDeviceBeingWatched(const KorrentStreamRef& stream);
QD_EXPORT std::vector<std::string> KorrentStreamCopyPathsBeingWatched(const KorrentStreamRef& stream);
QD_EXPORT std::optional<std::string> KorrentStreamCopyDescription(const KorrentStreamRef& stream);
// Prints a fuller description on standard error.
QD_EXPORT void KorrentStreamShow(const KorrentStreamRef& stream);

// Both are 0 on failure. The time counts in whole seconds.
QD_EXPORT KorrentEventId KorrentsGetCurrentEventId();
QD_EXPORT KorrentEventId KorrentsGetLastEventIdForDeviceBeforeTime(int32_t device, Date time);
// Names the device's history: a stored event ID is worth replaying from only while this stays the same.
QD_EXPORT std::optional<UUID> KorrentsCopyUUIDForDevice(int32_t device);
// Only the owner of the device root may.
QD_EXPORT bool KorrentsPurgeEventsForDeviceUpToEventId(int32_t device, KorrentEventId id);

}  // namespace quodra
