// What another user can make platformd's file-event service spend or tell, with platformd run by an unprivileged
// owner: each attack beside the honest use of the same calls, and afterwards the owner and a third user served and
// everything that she made platformd hold given back.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/FileEvents/Inotify.h>
#include <quodra/Platform/FileEvents/Protocol.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Ports/Port.h>
#include <quodra/Platform/Ports/PortMessage.h>
#include <tests/Korrents/Recorder.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/ProcessFigures.h>

namespace quodra::test {
namespace {

using enum KorrentEventFlag;
namespace fs = std::filesystem;

constexpr uid_t kAttacker = kOtherUser;
constexpr uid_t kThirdUser = kOtherUser + 1;
constexpr uid_t kOwner = kOtherUser + 2;
// What another user may have platformd watch for her.
constexpr size_t kWatchBound = 8192;

void touch(const std::string& path) { std::ofstream(path, std::ios::app) << "x"; }

// Where every user may make folders that platformd's user can read, and which every sandbox may read.
std::string commons() { return devicePath("/System/Commons"); }

// A fresh folder of the calling user's there, by its real path.
std::string freshFolder(std::string_view name) {
  const std::string folder = format("%@/%@-%@", must(canonicalPath(commons())), ::getuid(), name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void makeFolders(const std::string& top, size_t count) {
  for (size_t i = 0; i < count; ++i) fs::create_directories(format("%@/%d", top, i));
}

// What platformd holds.
struct Holdings {
  ProcessFigures figures;
  size_t watches = 0;

  std::string description() const { return format("%@, %@ inotify watches", figures.description(), watches); }
};

Holdings holdingsOf(pid_t process) {
  Holdings holdings{figuresOf(process)};
  const std::string folder = format("/proc/%@/fdinfo", process);
  for (const std::string& name : listDirectory(folder).value_or(std::vector<std::string>())) {
    std::istringstream lines{std::string(asText(readFile(folder + "/" + name).value_or(Bytes())))};
    for (std::string line; std::getline(lines, line);) holdings.watches += line.starts_with("inotify wd:");
  }
  return holdings;
}

// As the calling user: a stream on a folder of her own hears a file made in a folder made after it started, the
// service tells her its event ID, and the kernel still gives her watches of her own. Gives the seconds that the
// service's calls took.
double expectServed() {
  const std::string folder = freshFolder("served");
  const auto start = std::chrono::steady_clock::now();
  Recorder recorder(folder);
  recorder.start();
  fs::create_directory(folder + "/later");
  touch(folder + "/later/file");
  EXPECT_TRUE(recorder.flush().contains(folder + "/later/file"));
  EXPECT_GT(KorrentsGetCurrentEventId(), 0u);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_OK(must(Inotify::create()).addWatch(folder, IN_CREATE));
  fs::remove_all(folder);
  return took.count();
}

double servedIn(uid_t user) {
  ChildProcess child(asUser(user), [] { parent().send(expectServed()); });
  return child.receive<double>();
}

class AnotherUser : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    giveDeviceTo(kOwner);
    fs::create_directories(commons());
    fs::permissions(commons(), fs::perms::all | fs::perms::sticky_bit);
    _host.emplace(asUser(kOwner), [] {
      const Daemon platformd("platformd");
      parent().send(platformd.processID());
      parent().wait();
    });
    platformd = _host->receive<pid_t>();
    expectOthersServed();
    before = holdings();
  }

  Holdings holdings() const { return holdingsOf(platformd); }

  // Prints how long the service took.
  void expectOthersServed() const {
    for (const uid_t user : {kOwner, kThirdUser}) {
      const double seconds = servedIn(user);
      EXPECT_LT(seconds, 2.0) << "user " << user;
      std::printf("user %u served in %.3f s\n", user, seconds);
    }
  }

  // Once the attacker has gone. What the owner's own streams leave watched is in `baseline`.
  void expectAllGivenBack(const Holdings& peak, const std::optional<Holdings>& baseline = std::nullopt) const {
    expectOthersServed();
    const Holdings& was = baseline.value_or(before);
    EXPECT_TRUE(eventually([&] {
      const Holdings now = holdings();
      return now.figures.descriptors <= was.figures.descriptors && now.watches <= was.watches;
    })) << holdings().description();
    // Freed memory need not go back to the system at once, but nothing of the attack's size stays.
    if (kResidentSizeTells) {
      EXPECT_LT(holdings().figures.residentKilobytes, was.figures.residentKilobytes + 16 * 1024);
    }
    std::printf("platformd before: %s\nat the peak: %s\nafter: %s\n", was.description().c_str(),
                peak.description().c_str(), holdings().description().c_str());
  }

  pid_t platformd = 0;
  Holdings before;

 private:
  std::optional<ChildProcess> _host;
};

TEST_F(AnotherUser, SpendsOnlyHerBoundOfWatchesAndGetsThemBack) {
  ChildProcess attacker(asUser(kAttacker), [] {
    const std::string tree = freshFolder("tree");
    // Either fits her bound; both together do not.
    makeFolders(tree + "/first", kWatchBound / 2);
    makeFolders(tree + "/second", kWatchBound / 2 + 200);
    auto first = std::make_unique<Recorder>(tree + "/first");
    first->start();
    Recorder second(tree + "/second");
    EXPECT_FALSE(second.tryStart());
    first.reset();
    Recorder again(tree + "/second");
    again.start();
    // What is made in the tree later is watched too.
    fs::create_directories(tree + "/second/later/still");
    touch(tree + "/second/later/still/file");
    EXPECT_TRUE(again.flush().contains(tree + "/second/later/still/file"));
    // Beyond her bound, what is made later is not watched, and she hears so.
    makeFolders(tree + "/second/more", kWatchBound / 2);
    EXPECT_TRUE(again.flush()[tree + "/second"].hasAll(MustScanSubtree | ServiceDropped));
    parent().signal();
    parent().wait();
  });
  ASSERT_TRUE(attacker.wait());
  const Holdings peak = holdings();
  EXPECT_GE(peak.watches, before.watches + kWatchBound / 2 + 200);
  EXPECT_LE(peak.watches, before.watches + kWatchBound);
  expectOthersServed();
  attacker.join();
  expectAllGivenBack(peak);
}

TEST_F(AnotherUser, LearnsNothingFromChangesInAFolderSheCannotList) {
  ChildProcess owner(asUser(kOwner), [] {
    // His private folder, which a stream of his keeps watched.
    const std::string secrets = must(canonicalPath(must(userDirectory()))) + "/secrets";
    fs::create_directories(secrets + "/inner");
    Recorder mine(secrets);
    mine.start();
    parent().send(secrets);
    parent().wait();
    for (int i = 0; i < 5; ++i) touch(format("%@/inner/%d", secrets, i));
    EXPECT_EQ(mine.flush().size(), 5u);
    parent().signal();
    parent().wait();
  });
  const auto secrets = owner.receive<std::string>();
  const Holdings baseline = holdings();
  ChildProcess attacker(
      asUser(kAttacker),
      [](std::string secrets) {
        Recorder theirs(secrets + "/inner");
        theirs.start();
        const std::string folder = freshFolder("own");
        Recorder own(folder);
        own.start();
        const auto device = static_cast<int32_t>(must(fileStatus(folder)).st_dev);
        const KorrentEventId current = KorrentsGetCurrentEventId();
        const KorrentEventId last = KorrentsGetLastEventIdForDeviceBeforeTime(device, {1e300});
        parent().signal();
        parent().wait();
        EXPECT_EQ(KorrentsGetCurrentEventId(), current);
        EXPECT_EQ(KorrentsGetLastEventIdForDeviceBeforeTime(device, {1e300}), last);
        EXPECT_THAT(theirs.flush(), testing::IsEmpty());
        // Her own changes move her IDs.
        touch(folder + "/note");
        EXPECT_TRUE(own.flush().contains(folder + "/note"));
        EXPECT_GT(KorrentsGetCurrentEventId(), current);
        EXPECT_GT(KorrentsGetLastEventIdForDeviceBeforeTime(device, {1e300}), last);
      },
      secrets);
  ASSERT_TRUE(attacker.wait());
  owner.signal();
  ASSERT_TRUE(owner.wait());
  const Holdings peak = holdings();
  attacker.join();
  owner.join();
  expectAllGivenBack(peak, baseline);
}

TEST_F(AnotherUser, HearsOfAFolderFromWhenItIsOpenedToHer) {
  ChildProcess owner(asUser(kOwner), [] {
    const std::string shared = freshFolder("shared");
    fs::create_directory(shared + "/closed");
    fs::permissions(shared + "/closed", fs::perms::owner_all);
    parent().send(shared);
    parent().wait();
    touch(shared + "/closed/before");
    fs::permissions(shared + "/closed", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    parent().signal();
    parent().wait();
    touch(shared + "/closed/after");
  });
  const auto shared = owner.receive<std::string>();
  ChildProcess attacker(
      asUser(kAttacker),
      [](std::string shared) {
        Recorder recorder(shared);
        recorder.start();
        parent().signal();
        parent().wait();
        EXPECT_TRUE(recorder.flush()[shared + "/closed/before"].has(Created));
        parent().signal();
        parent().wait();
        EXPECT_TRUE(recorder.flush().contains(shared + "/closed/after"));
      },
      shared);
  ASSERT_TRUE(attacker.wait());
  owner.signal();
  ASSERT_TRUE(owner.wait());
  attacker.signal();
  ASSERT_TRUE(attacker.wait());
  owner.join();
  attacker.signal();
  attacker.join();
}

TEST_F(AnotherUser, FloodsOnlyHerOwnQueue) {
  ChildProcess owner(asUser(kOwner), [] {
    const std::string calm = freshFolder("calm");
    Recorder mine(calm, Seconds(0.001));
    mine.start();
    parent().signal();
    parent().wait();
    for (int i = 0; i < 3; ++i) touch(format("%@/%d", calm, i));
    parent().signal();
    parent().wait();
    const auto seen = mine.flush();
    EXPECT_EQ(seen.size(), 3u);
    for (const auto& [path, flags] : seen) EXPECT_FALSE(flags.has(MustScanSubtree | KernelDropped | ServiceDropped));
  });
  ChildProcess attacker(asUser(kAttacker), [] {
    const std::string loud = freshFolder("loud");
    Recorder theirs(loud, Seconds(0.001));
    theirs.start();
    parent().signal();
    parent().wait();
    // More than the kernel queues for one instance, while platformd stands still.
    for (int i = 0; i < 20000; ++i) touch(format("%@/%d", loud, i));
    parent().signal();
    parent().wait();
    // She is told that she missed some, and goes on hearing.
    EXPECT_TRUE(theirs.hears(loud, MustScanSubtree | KernelDropped));
    touch(loud + "/afterwards");
    EXPECT_TRUE(theirs.flush().contains(loud + "/afterwards"));
  });
  ASSERT_TRUE(owner.wait());
  const Holdings baseline = holdings();
  ASSERT_TRUE(attacker.wait());
  ASSERT_EQ(::kill(platformd, SIGSTOP), 0);
  attacker.signal();
  ASSERT_TRUE(attacker.wait());
  owner.signal();
  ASSERT_TRUE(owner.wait());
  ASSERT_EQ(::kill(platformd, SIGCONT), 0);
  const Holdings peak = holdings();
  owner.join();
  attacker.join();
  expectAllGivenBack(peak, baseline);
}

TEST_F(AnotherUser, HoldsNoMoreDescriptorsThanHerConnections) {
  ChildProcess attacker(asUser(kAttacker), [] {
    const std::string folder = freshFolder("many");
    std::vector<std::unique_ptr<Recorder>> held;
    size_t refused = 0;
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < kMaxConnectionsPerClient; ++i) {
      auto recorder = std::make_unique<Recorder>(folder);
      recorder->tryStart() ? held.push_back(std::move(recorder)) : void(++refused);
    }
    // Each refusal is told in words that say what it is.
    const std::string complaints = testing::internal::GetCapturedStderr();
    EXPECT_THAT(complaints, testing::HasSubstr("all that its share allows (69)"));
    EXPECT_THAT(complaints, testing::Not(testing::HasSubstr("unknown error")));
    // Each holds two descriptors of platformd's.
    EXPECT_LE(held.size(), kMaxConnectionsPerClient / 2);
    EXPECT_GE(refused, kMaxConnectionsPerClient / 2);
    std::vector<SendPort> ports;
    for (size_t i = 0; i < kMaxConnectionsPerClient; ++i) {
      const SendPort port = must(SendPort::lookUp(file_events::kServiceName));
      if (port.call(file_events::makeRequest(file_events::Routine::GetCurrentEventID))) ports.push_back(port);
    }
    EXPECT_LE(ports.size(), 1u);
    // Those that she has go on working.
    touch(folder + "/file");
    EXPECT_TRUE(held.back()->flush().contains(folder + "/file"));
    parent().signal();
    parent().wait();
  });
  ASSERT_TRUE(attacker.wait());
  const Holdings peak = holdings();
  EXPECT_LE(peak.figures.descriptors, before.figures.descriptors + kMaxConnectionsPerClient);
  expectOthersServed();
  attacker.join();
  expectAllGivenBack(peak);
}

TEST_F(AnotherUser, KeepsOnlyHerShareOfPathsAndSlowsNobody) {
  ChildProcess attacker(asUser(kAttacker), [] {
    const std::string folder = freshFolder("paths");
    std::vector<std::string> paths;
    for (int i = 0; i < 1024; ++i) paths.push_back(format("%@/%04d", folder, i).append(990 - folder.size(), 'x'));
    std::vector<std::unique_ptr<Recorder>> streams;
    size_t started = 0;
    for (int i = 0; i < 32; ++i) {
      streams.push_back(std::make_unique<Recorder>(paths));
      started += streams.back()->tryStart();
    }
    EXPECT_EQ(started, 1u);
    // A small stream of hers still fits.
    Recorder small(folder + "/small");
    small.start();
    touch(folder + "/small");
    EXPECT_TRUE(small.flush()[folder + "/small"].has(Created));
    // And she goes on asking while the others are served.
    std::atomic<bool> isDone = false;
    std::thread asking([&] {
      while (!isDone) EXPECT_FALSE(Recorder(paths).tryStart());
    });
    parent().signal();
    parent().wait();
    isDone = true;
    asking.join();
  });
  ASSERT_TRUE(attacker.wait());
  const Holdings peak = holdings();
  if (kResidentSizeTells) {
    EXPECT_LT(peak.figures.residentKilobytes, before.figures.residentKilobytes + 32 * 1024);
  }
  expectOthersServed();
  attacker.join();
  expectAllGivenBack(peak);
}

}  // namespace
}  // namespace quodra::test
