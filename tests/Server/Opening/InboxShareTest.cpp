// What another user's documents may take of the owner's applications' inboxes, with the real daemons and a real second
// user: she is bounded, everyone else is served, and her share frees as the application takes its documents.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Server/Opening/DocumentHandover.h>
#include <quodra/Server/Opening/InboxShares.h>
#include <quodra/Workspace/Messages.h>
#include <tests/Server/Opening/LaunchRecorder.h>
#include <tests/Support/ProcessFigures.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::SizeIs;

constexpr uid_t kThirdUser = kOtherUser + 1;
constexpr uid_t kFourthUser = kOtherUser + 2;
constexpr int kQuota = static_cast<int>(Errno::QuotaExceeded);
constexpr size_t kDocumentBytes = 73;
// Far more than her share, and it takes no room until someone copies it.
constexpr uint64_t kSparseBytes = uint64_t{1} << 30;

void setInboxBound(uint64_t files, uint64_t bytes) {
  putPropertyList(devicePath(kDeviceSettingsPath),
                  {{kInboxFilesPerUserSetting, files}, {kInboxBytesPerUserSetting, bytes}});
}

// The user opens a document of her own of `size` bytes in the reader `times` times, `parallel` at once, and gets the
// error code of each opening (0 when it succeeded), in the order in which they ended.
std::vector<int> openAs(uid_t user, int64_t size, int times, int parallel = 1) {
  ChildProcess child(
      asUser(user),
      [](int64_t size, int times, int parallel) {
        const std::string document =
            putFile(must(userDirectory()) + "/doc.txt", std::string(static_cast<size_t>(size), 'x'));
        std::mutex mutex;
        std::vector<int> codes;
        const auto openSome = [&](int count) {
          for (int i = 0; i < count; ++i) {
            const Result<> opened = workspace()
                                        .operationToOpenResource({.resource = URL::file(document),
                                                                  .applicationIdentifier = "com.example.reader"})
                                        ->run();
            const std::lock_guard lock(mutex);
            codes.push_back(opened ? 0 : opened.error().code());
          }
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < parallel; ++i) threads.emplace_back(openSome, times / parallel);
        for (std::thread& thread : threads) thread.join();
        parent().send(codes);
      },
      size, times, parallel);
  return child.receive<std::vector<int>>();
}

std::string inbox() { return _QDGetInboxURLForAppIdentifier("com.example.reader").value().path(); }

uint64_t inboxBytes() { return treeSize(inbox()).value_or(0); }

size_t descriptorsOf(Daemon& daemon) { return must(listDirectory(format("/proc/%@/fd", daemon.processID()))).size(); }

// What the application does with its documents once it has read them.
// Opens a document of the owner's from this process. Its connections to qdd stay, so a test that counts qdd's
// descriptors opens one first, before it counts.
Result<> openOwn(const std::string& name) {
  return workspace()
      .operationToOpenResource(
          {.resource = URL::file(putFile("notes/" + name, "mine")), .applicationIdentifier = "com.example.reader"})
      ->run();
}

void emptyInbox() {
  for (const std::string& name : must(listDirectory(inbox()))) must(removeTree(inbox() + "/" + name));
}

TEST(InboxShare, AnotherUserIsBoundedUntilTheApplicationTakesHerDocuments) {
  SKIP_UNLESS_ROOT();
  setInboxBound(100, 10000);
  RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  EXPECT_THAT(openAs(kThirdUser, 10, 1), ElementsAre(0));
  emptyInbox();
  const size_t platformdDescriptors = descriptorsOf(device.platformd());

  // Two copies of 4000 bytes fit in her 10000, a third does not; nothing of the refused one is left.
  EXPECT_THAT(openAs(kOtherUser, 4000, 4), ElementsAre(0, 0, kQuota, kQuota));
  EXPECT_EQ(inboxBytes(), 8000u);
  EXPECT_THAT(must(listDirectory(inbox())), SizeIs(2));

  // Others are not held back by her share: another user has one of her own, and the owner has no bound.
  EXPECT_THAT(openAs(kThirdUser, 4000, 2), ElementsAre(0, 0));
  const std::string large = putFile("notes/large.txt", std::string(20000, 'o'));
  EXPECT_OK(workspace()
                .operationToOpenResource({.resource = URL::file(large), .applicationIdentifier = "com.example.reader"})
                ->run());
  EXPECT_EQ(inboxBytes(), 36000u);

  // Her copies are still there after a restart, and so is her share.
  device.restartRegistry();
  EXPECT_THAT(openAs(kOtherUser, 4000, 1), ElementsAre(kQuota));

  // Once the application has taken its documents, she has all of her share again.
  emptyInbox();
  const size_t qddDescriptors = descriptorsOf(device.qdd());
  EXPECT_THAT(openAs(kOtherUser, 4000, 3), ElementsAre(0, 0, kQuota));

  // The number of files is bounded as well: one of her two is there already.
  emptyInbox();
  EXPECT_THAT(openAs(kOtherUser, 4000, 1), ElementsAre(0));
  setInboxBound(2, 1 << 20);
  EXPECT_THAT(openAs(kOtherUser, 10, 3), ElementsAre(0, kQuota, kQuota));

  emptyInbox();
  EXPECT_TRUE(eventually([&] { return descriptorsOf(device.platformd()) <= platformdDescriptors; }));
  EXPECT_TRUE(eventually([&] { return descriptorsOf(device.qdd()) <= qddDescriptors; }));
}

// The user opens a small document `times` times while a thread of hers swaps its name with that of a large sparse file,
// again and again; answers the error code of each opening.
std::vector<int> openWhileSwapping(uid_t user, int times) {
  ChildProcess child(
      asUser(user),
      [](int times) {
        const std::string document = putFile(must(userDirectory()) + "/doc.txt", std::string(kDocumentBytes, 'x'));
        const std::string large = must(userDirectory()) + "/large.txt";
        must(resizeFile(must(createFile(large)).get(), kSparseBytes));
        std::atomic<bool> isDone = false;
        std::thread swapper([&] {
          while (!isDone) ::renameat2(AT_FDCWD, document.c_str(), AT_FDCWD, large.c_str(), RENAME_EXCHANGE);
        });
        std::vector<int> codes;
        for (int i = 0; i < times; ++i) {
          const Result<> opened = workspace()
                                      .operationToOpenResource({.resource = URL::file(document),
                                                                .applicationIdentifier = "com.example.reader"})
                                      ->run();
          codes.push_back(opened ? 0 : opened.error().code());
        }
        isDone = true;
        swapper.join();
        must(removeFile(large));
        parent().send(codes);
      },
      times);
  return child.receive<std::vector<int>>();
}

// What was measured and held is what is copied: the file that takes the name afterwards is not looked at, so no copy
// passes what was held for it, and the disk never holds more of hers than her share.
TEST(InboxShare, ADocumentSwappedForALargerOneIsCopiedNoFurtherThanWasHeld) {
  SKIP_UNLESS_ROOT();
  setInboxBound(100, 1 << 20);
  RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  EXPECT_THAT(openAs(kThirdUser, 10, 1), ElementsAre(0));
  EXPECT_OK(openOwn("first.txt"));
  emptyInbox();
  const ProcessFigures platformdBefore = figuresOf(device.platformd().processID());
  const ProcessFigures qddBefore = figuresOf(device.qdd().processID());

  std::atomic<bool> isAttacking = true;
  std::atomic<uint64_t> peak = 0;
  ProcessFigures platformdPeak;
  ProcessFigures qddPeak;
  std::thread watcher([&] {
    const auto keepHighest = [](ProcessFigures& highest, const ProcessFigures& now) {
      highest.descriptors = std::max(highest.descriptors, now.descriptors);
      highest.threads = std::max(highest.threads, now.threads);
      highest.residentKilobytes = std::max(highest.residentKilobytes, now.residentKilobytes);
    };
    while (isAttacking) {
      peak = std::max(peak.load(), inboxBytes());
      keepHighest(platformdPeak, figuresOf(device.platformd().processID()));
      keepHighest(qddPeak, figuresOf(device.qdd().processID()));
    }
  });
  const std::vector<int> codes = openWhileSwapping(kOtherUser, 40);
  isAttacking = false;
  watcher.join();

  EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int code) { return code == 0 || code == kQuota; }));
  EXPECT_LE(peak.load(), uint64_t{1} << 20);
  const std::vector<std::string> copies = must(listDirectory(inbox()));
  EXPECT_EQ(copies.size(), static_cast<size_t>(std::count(codes.begin(), codes.end(), 0)));
  for (const std::string& copy : copies) EXPECT_EQ(must(fileStatus(inbox() + "/" + copy)).st_size, kDocumentBytes);

  // A third user and the owner are served as before.
  EXPECT_THAT(openAs(kThirdUser, 4000, 1), ElementsAre(0));
  const std::string own = putFile("notes/own.txt", std::string(20000, 'o'));
  EXPECT_OK(workspace()
                .operationToOpenResource({.resource = URL::file(own), .applicationIdentifier = "com.example.reader"})
                ->run());
  emptyInbox();
  EXPECT_TRUE(eventually([&] { return descriptorsOf(device.platformd()) <= platformdBefore.descriptors; }));
  EXPECT_TRUE(eventually([&] { return descriptorsOf(device.qdd()) <= qddBefore.descriptors; }));
  std::printf("%zu of %zu openings copied; inbox at most %llu bytes\n", copies.size(), codes.size(),
              static_cast<unsigned long long>(peak.load()));
  std::printf("platformd before: %s, under attack: %s, after: %s\n", platformdBefore.description().c_str(),
              platformdPeak.description().c_str(), figuresOf(device.platformd().processID()).description().c_str());
  std::printf("qdd before: %s, under attack: %s, after: %s\n", qddBefore.description().c_str(),
              qddPeak.description().c_str(), figuresOf(device.qdd().processID()).description().c_str());
}

// Holds `count` connections of her own to qdd, then opens a small document of hers; answers the opening's code.
constexpr auto openHoldingConnections = [](size_t count) {
  std::vector<std::shared_ptr<Connection>> held;
  while (held.size() < count) {
    // Those of an earlier process of hers are given back as qdd notices that it has gone.
    std::shared_ptr<Connection> connection;
    EXPECT_TRUE(eventually([&] {
      connection = Connection::toService(_QDDReadService.serviceName());
      return !connection->call(messages::getKnowledgeUUIDAndSequenceNumber).is(Errno::QuotaExceeded);
    }));
    held.push_back(std::move(connection));
  }
  const std::string document = putFile(must(userDirectory()) + "/doc.txt", "hers");
  const Result<> opened =
      workspace()
          .operationToOpenResource({.resource = URL::file(document), .applicationIdentifier = "com.example.reader"})
          ->run();
  parent().send(opened ? 0 : opened.error().code());
};

// While her document is handed over, qdd keeps it open, and the copier's ports: they count against her connections,
// so that openings at once hold no more of qdd's descriptors than she may.
TEST(InboxShare, WhatIsKeptOpenForHerCopyCountsAgainstHerConnections) {
  SKIP_UNLESS_ROOT();
  RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  EXPECT_THAT(openAs(kThirdUser, 10, 1), ElementsAre(0));
  EXPECT_OK(openOwn("first.txt"));
  const size_t before = descriptorsOf(device.qdd());
  const struct {
    size_t connections;
    int code;
  } cases[] = {
      {kMaxConnectionsPerClient - 8, 0},
      // The opening's own connection and the three descriptors kept for her copy make one more than she may hold.
      {kMaxConnectionsPerClient - 3, kQuota},
  };
  for (const auto& each : cases) {
    ChildProcess child(asUser(), openHoldingConnections, each.connections);
    EXPECT_EQ(child.receive<int>(), each.code) << each.connections;
  }
  EXPECT_THAT(openAs(kThirdUser, 10, 1), ElementsAre(0));
  EXPECT_OK(workspace()
                .operationToOpenResource({.resource = URL::file(putFile("notes/own.txt", "mine")),
                                          .applicationIdentifier = "com.example.reader"})
                ->run());
  EXPECT_TRUE(eventually([&] { return descriptorsOf(device.qdd()) <= before; }));
}

// Room is held for each copy while it is made, so openings at once cannot each find the whole share free, and no copy
// beyond it is even begun: the disk never holds more of hers than the bound.
TEST(InboxShare, OpeningsAtOnceStayWithinHerShare) {
  SKIP_UNLESS_ROOT();
  setInboxBound(100, 3000);
  const RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  must(makeDirectories(inbox()));
  const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(::inotify_add_watch(watch.get(), inbox().c_str(), IN_CREATE | IN_MOVED_TO), 0);

  const std::vector<int> codes = openAs(kOtherUser, 1000, 12, 6);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 3);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kQuota), 9);
  EXPECT_EQ(inboxBytes(), 3000u);
  EXPECT_THAT(must(listDirectory(inbox())), SizeIs(3));

  size_t created = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t length; (length = ::read(watch.get(), events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < length; ++created)
      at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(events + at)->len);
  }
  EXPECT_EQ(created, 3u) << "copies were begun beyond her share";
}

// Opens a document of the user's `count` times at once, and sends the code of each opening as it ends.
constexpr auto openAtOnce = [](int count) {
  const std::string document = putFile(must(userDirectory()) + "/doc.txt", "hers");
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&] {
      const Result<> opened =
          workspace()
              .operationToOpenResource({.resource = URL::file(document), .applicationIdentifier = "com.example.reader"})
              ->run();
      const std::lock_guard lock(mutex);
      parent().send(opened ? 0 : opened.error().code());
    });
  }
  for (std::thread& thread : threads) thread.join();
};

// Each copy of hers that is under way holds a copier session of qdd's, and qdd can have only so many. However slow her
// copies are, she holds no more than her few, so that two such users cannot take every session: the owner and a third
// user are served beside them.
TEST(InboxShare, EachUserHasOnlyAFewCopiesUnderWay) {
  SKIP_UNLESS_ROOT();
  RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  EXPECT_THAT(openAs(kThirdUser, 10, 1), ElementsAre(0));
  EXPECT_OK(openOwn("first.txt"));
  emptyInbox();
  const size_t before = descriptorsOf(device.qdd());

  // While platformd stands still no copy ends: the openings let through wait, and the rest are refused at once. Without
  // a bound of their own, the two users' openings would hold more sessions than qdd can have.
  constexpr int kOpenings = 32;
  constexpr size_t kRefused = kOpenings - kCopiesUnderWayPerUser;
  std::optional<ChildProcess> first;
  std::optional<ChildProcess> second;
  std::optional<ChildProcess> third;
  Result<> owners = fail(Errno::IO);
  std::optional<std::jthread> owner;
  // Whatever ends the test, platformd goes on before anyone waits for an opening.
  const ScopeExit resumption([&] { device.platformd().signal(SIGCONT); });
  device.platformd().signal(SIGSTOP);

  first.emplace(asUser(kOtherUser), openAtOnce, kOpenings);
  second.emplace(asUser(kFourthUser), openAtOnce, kOpenings);
  for (ChildProcess* each : {&*first, &*second}) {
    for (size_t i = 0; i < kRefused; ++i) ASSERT_EQ(each->receive<int>(), kQuota);
  }
  owner.emplace([&] {
    owners = workspace()
                 .operationToOpenResource({.resource = URL::file(putFile("notes/own.txt", "mine")),
                                           .applicationIdentifier = "com.example.reader"})
                 ->run();
  });
  third.emplace(asUser(kThirdUser), openAtOnce, 1);
  device.platformd().signal(SIGCONT);

  owner.reset();
  EXPECT_OK(owners);
  EXPECT_EQ(third->receive<int>(), 0);
  for (ChildProcess* each : {&*first, &*second}) {
    for (size_t i = 0; i < kCopiesUnderWayPerUser; ++i) EXPECT_EQ(each->receive<int>(), 0);
  }
  EXPECT_THAT(must(listDirectory(inbox())), SizeIs(2 * kCopiesUnderWayPerUser + 2));
  first->join();
  second->join();
  EXPECT_THAT(openAs(kOtherUser, 10, 1), ElementsAre(0));
  emptyInbox();
  EXPECT_TRUE(eventually([&] { return descriptorsOf(device.qdd()) <= before; }));
}

}  // namespace
}  // namespace quodra::test
