/*
 * Streams run against a platformd of the test's own while files change below a scratch folder, and
 * the paths, flags and ids heard are compared with the changes made. Recorder's default latency of
 * an hour leaves delivery to an explicit flush; tests that wait with hears() pass a tiny or
 * negative latency, so that events come by themselves. A change must follow the start of its
 * stream, unless the stream asks for history from an older id.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include <quodra/Korrents/Complaints.h>
#include <quodra/Korrents/Korrents.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/Volumes.h>
#include <quodra/Platform/Ports/PortError.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Korrents/Recorder.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using enum KorrentEventFlag;
namespace fs = std::filesystem;

std::string at(std::string_view relative) { return scratchPath(relative); }
void touch(std::string_view relative) { std::ofstream(at(relative), std::ios::app) << "x"; }

// The service is a member and recorders are locals of a test's body, so a recorder ends its stream
// before the service goes. The root folder exists before the body runs.
class Korrents : public testing::Test {
 protected:
  Korrents() { fs::create_directories(root); }

  Daemon platformd{"platformd"};
  const std::string root = at("above/tree");
};

// A failed call is told with the platform's words for its code, whatever its domain: a service that turned the caller
// away, or a routine that refused.
TEST(KorrentsComplaints, SayWhatTheErrorMeans) {
  // The first two cases share the number 69 and differ only in domain, so the domain has to choose
  // the words. The last code has none and gets the general phrase.
  const struct {
    Error error;
    std::string_view told;
  } cases[] = {
      {makeError(Errno::QuotaExceeded), "=> Disk quota exceeded (69)"},
      {makeError(PortError::QuotaExceeded), "=> the service refused: the caller holds all that its share allows (69)"},
      {makeError(PortError::ServerDied), "=> the server died (-308)"},
      {Error(HYMachErrorDomain, 12345), "=> unknown error (12345)"},
  };
  for (const auto& each : cases) {
    testing::internal::CaptureStderr();
    korrents::complainOfError("%s: ERROR: f2d_flush_rpc() => %s (%d)", "KorrentStreamFlushAsync", each.error);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(each.told)) << each.error.description();
  }
}

TEST_F(Korrents, ChangesArriveOnAQueueAndOnARunLoop) {
  Recorder onQueue(root), onLoop(root);
  ASSERT_TRUE(KorrentStreamSetExclusionPaths(onQueue.stream, {root + "/private"}));
  // A list that is refused leaves none, not the one before it.
  ASSERT_TRUE(KorrentStreamSetExclusionPaths(onLoop.stream, {root + "/private"}));
  EXPECT_FALSE(KorrentStreamSetExclusionPaths(onLoop.stream, std::vector<std::string>(9, root)));
  onQueue.start();
  // Recorder::start() would put the stream on its queue, so this one is scheduled and started by
  // hand.
  KorrentStreamScheduleWithRunLoop(onLoop.stream, RunLoop::current());
  ASSERT_TRUE(KorrentStreamStart(onLoop.stream));

  fs::create_directories(root + "/new/deep");
  touch("above/tree/new/deep/file");
  touch("above/tree/private");
  touch("above/outside");
  for (Recorder* recorder : {&onQueue, &onLoop}) {
    auto seen = recorder->flush();
    EXPECT_TRUE(seen[root + "/new"].hasAll(Created | IsFolder));
    EXPECT_TRUE(seen[root + "/new/deep/file"].hasAll(Created | IsFile));
    // Only the first stream still excludes "/private". The refused list of nine paths cleared the
    // second one's exclusions, so that stream hears the file.
    EXPECT_EQ(seen.contains(root + "/private"), recorder == &onLoop);
    EXPECT_FALSE(seen.contains(at("above/outside")));
  }

  fs::rename(root + "/new", root + "/moved");
  // The comparison is exact: the flush in the loop already took the Created flag of this path, so
  // only the rename is left.
  EXPECT_EQ(onQueue.flush()[root + "/new"], Renamed | IsFolder);
  touch("above/tree/moved/deep/file");
  fs::remove(root + "/moved/deep/file");
  // The file existed already, so touch() appends to it: Modified, not Created. Both changes fall
  // between two flushes and their flags are merged under one path.
  EXPECT_EQ(onQueue.flush()[root + "/moved/deep/file"], Modified | Removed | IsFile);
  EXPECT_EQ(KorrentStreamGetLatestEventId(onQueue.stream), KorrentsGetCurrentEventId());
}

TEST_F(Korrents, HistoryIsReplayedAndAGapIsAdmitted) {
  const KorrentEventId beforeWatching = KorrentsGetCurrentEventId();
  // This recorder is a temporary that ends with the statement, so no stream of the test's is
  // running while "early" and "late" are written.
  Recorder(root).start();
  touch("above/tree/early");
  const KorrentEventId since = KorrentsGetCurrentEventId();
  touch("above/tree/late");

  const auto replay = [&](KorrentEventId from) {
    Recorder recorder(root, kHour, from);
    recorder.start();
    return recorder.flush();
  };
  using testing::Key;
  auto seen = replay(since);
  // The id was taken between the two files, so only "late" is replayed. The end of history comes
  // as an event with an empty path, which the map sorts first.
  EXPECT_THAT(seen, testing::ElementsAre(Key(""), Key(root + "/late")));
  EXPECT_EQ(seen[""], HistoryDone);
  // This id is older than the first stream, so the root is marked for a rescan instead of a full
  // history being claimed.
  EXPECT_EQ(replay(beforeWatching)[root], ServiceDropped | MustScanSubtree);

  const auto device = static_cast<int32_t>(must(fileStatus(root)).st_dev);
  EXPECT_GT(KorrentsGetLastEventIdForDeviceBeforeTime(device, {1e300}), since);
  EXPECT_EQ(KorrentsGetLastEventIdForDeviceBeforeTime(device, {-1}), 0u);
  runInChild(
      sandboxed(), [](int32_t device) { EXPECT_FALSE(KorrentsPurgeEventsForDeviceUpToEventId(device, UINT64_MAX)); },
      device);
  EXPECT_TRUE(KorrentsPurgeEventsForDeviceUpToEventId(device, UINT64_MAX));
  // With the history purged, the same id that gave "/late" above now gives only the root.
  EXPECT_THAT(replay(since), testing::ElementsAre(Key(""), Key(root)));
}

TEST_F(Korrents, AStreamOnADeviceHasRelativePathsAndFileIdentifiers) {
  const auto device = static_cast<int32_t>(must(fileStatus(root)).st_dev);
  const auto mountPoint = mountPointOfDevice(device);
  if (!mountPoint || !pathRelativeTo(root, *mountPoint))
    GTEST_SKIP() << "The scratch folder's device has no mount point of its own.";
  const std::string relative(*pathRelativeTo(root, *mountPoint));
  EXPECT_TRUE(KorrentsCopyUUIDForDevice(device));
  EXPECT_EQ(KorrentsCopyUUIDForDevice(device), KorrentsCopyUUIDForDevice(device));
  EXPECT_FALSE(KorrentsCopyUUIDForDevice(INT32_MAX));
  // ExtendedData is refused without StringPaths, which the stream below adds. The empty callback
  // is not the cause, as other tests create streams with one.
  EXPECT_FALSE(KorrentStreamCreate({}, {root}, kKorrentEventIdSinceNow, kHour, KorrentStreamFlag::ExtendedData));

  Recorder recorder(root);
  // Recorder itself makes only streams with absolute paths, so its stream is replaced before
  // start(), while the callback still fills this recorder. The trailing "/." is gone from the
  // watched path.
  recorder.stream =
      KorrentStreamCreateRelativeToDevice(recorder.callback(), device, {relative + "/."}, kKorrentEventIdSinceNow,
                                          kHour, KorrentStreamFlag::ExtendedData | KorrentStreamFlag::StringPaths);
  EXPECT_THAT(KorrentStreamCopyPathsBeingWatched(recorder.stream), testing::ElementsAre(relative));
  const KorrentStreamRef missing = KorrentStreamCreateRelativeToDevice({}, device, {"not/there"}, 0, kHour);
  EXPECT_THAT(KorrentStreamCopyPathsBeingWatched(missing), testing::ElementsAre("not/there"));
  recorder.start();
  touch("above/tree/file");
  KorrentStreamFlushSync(recorder.stream);
  const KorrentEvent event = recorder.take().at(0);
  EXPECT_EQ(event.path, relative + "/file");
  EXPECT_EQ(event.fileID, must(fileStatus(root + "/file")).st_ino);
}

TEST_F(Korrents, AStreamWithoutACallbackStillFlushes) {
  const KorrentStreamRef stream = KorrentStreamCreate({}, {root}, kKorrentEventIdSinceNow, kHour);
  const Queue queue = Queue::serial("silent");
  KorrentStreamSetDispatchQueue(stream, queue);
  ASSERT_TRUE(KorrentStreamStart(stream));
  touch("above/tree/file");
  KorrentStreamFlushSync(stream);
  EXPECT_EQ(KorrentStreamGetLatestEventId(stream), KorrentsGetCurrentEventId());
  KorrentStreamStop(stream);
  KorrentStreamInvalidate(stream);
}

TEST_F(Korrents, ARootThatComesGoesOrMovesIsReported) {
  const std::string later = root + "/not/yet";
  Recorder recorder(later, Seconds(-1), kKorrentEventIdSinceNow, KorrentStreamFlag::WatchRoot);
  recorder.start();

  fs::create_directories(later);
  EXPECT_TRUE(recorder.hears(later, RootChanged));
  // The watched folder itself is not renamed; moving a folder two levels above its parent's parent
  // must be reported too.
  fs::rename(at("above"), at("elsewhere"));
  EXPECT_TRUE(recorder.hears(later, RootChanged));
  fs::rename(at("elsewhere"), at("above"));
  EXPECT_TRUE(recorder.hears(later, RootChanged));

  // Leftovers of the moves are thrown away here, or the exact match below would find more than the
  // one file.
  recorder.flush();
  touch("above/tree/not/yet/file");
  EXPECT_THAT(recorder.flush(), testing::ElementsAre(testing::Key(later + "/file")));
  fs::remove_all(later);
  EXPECT_TRUE(recorder.hears(later, RootChanged));
}

TEST_F(Korrents, AStreamOutlivesTheService) {
  Recorder recorder(root, Seconds(0.001));
  recorder.start();
  const KorrentEventId before = KorrentsGetCurrentEventId();
  platformd.kill();
  platformd.start();
  // The notice shows that the stream has reached the new service, so the file touched next cannot
  // fall into the gap.
  ASSERT_TRUE(recorder.hears(root, MustScanSubtree | KernelDropped));
  touch("above/tree/file");
  EXPECT_TRUE(recorder.hears(root + "/file", Created));
  EXPECT_GT(KorrentStreamGetLatestEventId(recorder.stream), before);
}

TEST_F(Korrents, ABurstIsReportedInFullOrAsDropped) {
  Recorder recorder(root, Seconds(0.001));
  recorder.start();
  // The second burst comes while the service stands still, and is more than the kernel usually queues.
  for (const std::string_view burst : {"running", "stalled"}) {
    constexpr size_t kFiles = 10000;
    if (burst == "stalled") platformd.signal(SIGSTOP);
    for (size_t i = 0; i < kFiles; ++i) touch(format("above/tree/%@%d", burst, i));
    platformd.signal(SIGCONT);
    auto seen = recorder.flush();
    // Either all 10000 names were heard or the root tells of a loss. The size is compared first
    // because seen[root] adds an entry when there is none.
    EXPECT_TRUE(seen.size() == kFiles || seen[root].has(ServiceDropped | KernelDropped)) << burst << seen.size();
  }
  touch("above/tree/afterwards");
  EXPECT_TRUE(recorder.flush().contains(root + "/afterwards"));
}

TEST_F(Korrents, TheCallbackMayFlushEndAndReleaseItsStream) {
  for (const bool onQueue : {false, true}) {
    std::atomic<int> calls = 0;
    KorrentStreamRef owner;
    const auto callback = [&, onQueue](const KorrentStreamRef& stream, auto) {
      // A flush inside the callback may deliver again; that nested call returns here and leaves
      // the ending to the first.
      if (++calls > 1) return;
      if (!onQueue) KorrentStreamFlushSync(stream);
      KorrentStreamStop(stream);
      KorrentStreamInvalidate(stream);
      owner.reset();
    };
    owner = KorrentStreamCreate(callback, {root}, kKorrentEventIdSinceNow, Seconds(0), KorrentStreamFlag::WatchRoot);
    const std::weak_ptr<KorrentStream> weak = owner;
    const Queue queue = Queue::serial("stream");
    queue.sync([&] {
      onQueue ? KorrentStreamSetDispatchQueue(owner, queue)
              : KorrentStreamScheduleWithRunLoop(owner, RunLoop::current());
      ASSERT_TRUE(KorrentStreamStart(owner));
    });
    touch("above/tree/file");
    // Each try gives the run loop a turn without blocking, then asks on the queue, so that a
    // callback running there has finished before the last reference is checked.
    EXPECT_TRUE(eventually([&] {
      RunLoop::runInMode(kRunLoopDefaultMode, Seconds(0));
      return queue.sync([&] { return weak.expired(); });
    }));
  }
}

TEST_F(Korrents, AnotherUserHearsOnlyWhatItCouldList) {
  SKIP_UNLESS_ROOT();
  // Under "/System", which every sandbox may read.
  const std::string shared = devicePath("/System/shared");
  fs::create_directories(shared + "/closed");
  fs::permissions(shared + "/closed", fs::perms::owner_all);
  ChildProcess stranger(
      asUser(),
      [](std::string shared) {
        Recorder recorder(shared);
        recorder.start();
        // The parent writes only after this signal, when the stream is running. The flush must see
        // "/notice" alone: "/closed" is open to its owner only, so the secret's path stays
        // unheard.
        parent().signal();
        parent().wait();
        EXPECT_THAT(recorder.flush(), testing::ElementsAre(testing::Key(shared + "/notice")));
      },
      shared);
  ASSERT_TRUE(stranger.wait());
  for (const char* name : {"/closed/secret", "/notice"}) std::ofstream(shared + name) << "x";
}

}  // namespace
}  // namespace quodra::test
