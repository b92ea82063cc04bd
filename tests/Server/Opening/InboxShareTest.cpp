// What another user's documents may take of the owner's applications' inboxes, with the real daemons and a real second
// user: she is bounded, everyone else is served, and her share frees as the application takes its documents.
#include <sys/inotify.h>

#include <mutex>
#include <thread>

#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Server/Opening/DocumentHandover.h>
#include <quodra/Server/Opening/InboxShares.h>
#include <tests/Server/Opening/LaunchRecorder.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::SizeIs;

constexpr uid_t kThirdUser = kOtherUser + 1;
constexpr int kQuota = static_cast<int>(Errno::QuotaExceeded);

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

}  // namespace
}  // namespace quodra::test
