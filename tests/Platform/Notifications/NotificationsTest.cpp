/*
 * Runs a real platformd and checks what posts do to those who check, watch or observe a name, in
 * this process, in child processes and under other users. A post goes from its sender to
 * platformd, which counts system notifications in memory that it shares and sends messages to
 * subscribers. Handlers run on the serial queue of an inbox, from which the test's thread takes
 * what they heard. To show that something was not delivered, several tests post a marker
 * afterwards and expect the marker alone. Others stop, kill or suspend platformd to see what its
 * clients do meanwhile and after its return.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Platform/Notifications/MemoryPressure.h>
#include <quodra/Platform/Notifications/NotificationCounters.h>
#include <quodra/Platform/Notifications/NotificationProtocol.h>
#include <quodra/Platform/Process/Profile.h>
#include <quodra/Platform/Queues/Semaphore.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/ProcessFigures.h>

namespace quodra::test {
namespace {

using notifications::Kind;
using notifications::Topic;
using testing::ElementsAre;

constexpr char kName[] = "com.example.changed";
// A post of this name from a sandbox or from another user must not reach others, while a sandboxed
// post of the name above does.
constexpr char kReservedName[] = "com.zorvel.changed";

// Collects what handlers hear.
class Inbox {
 public:
  // Handlers hold a bare pointer to the inbox. An empty block run on the serial queue returns only
  // after the handlers queued before it, so none of those finds the members gone.
  ~Inbox() {
    queue.sync([] {});
  }

  // Runs on the queue, which is what guards the entries in place of a lock. The signal comes after
  // the entry is stored, so a waiter that wakes finds it.
  void add(std::string entry) {
    _entries.push_back(std::move(entry));
    _arrival.signal();
  }

  // The caller must keep the watch for as long as it wants to hear, and let it go before the
  // inbox.
  NotificationWatch watch(const std::string& name,
                          NotificationWatch::AfterOutage afterOutage = NotificationWatch::AfterOutage::AssumeChange) {
    return {name, queue, [this, name] { add(name); }, afterOutage};
  }

  DistributedObserver observe(const std::string& name) {
    // An entry is the name and the text under "key"; a post without that key gives "(null)", as in
    // "com.example.changed (null)".
    return {name, queue, [this](const DistributedNotification& posted) {
              add(format("%@ %@", posted.name, Value(posted.userInfo)["key"].copyString()));
            }};
  }

  // Waits for that many entries, and takes all there are.
  std::vector<std::string> take(int count) {
    while (count-- > 0) EXPECT_TRUE(_arrival.waitFor(Seconds(20)));
    // Takes surplus entries too, so one delivery too many makes the caller's comparison fail if it
    // has arrived by now. Its signal stays behind, though: after three arrivals, take(2) returns
    // all three, and the next take(1) does not wait.
    return queue.sync([this] { return std::exchange(_entries, {}); });
  }

  const Queue queue = Queue::serial("inbox");

 private:
  const Semaphore _arrival;
  std::vector<std::string> _entries;
};

// The tests look at their checks right after this returns, so the post must have been made by
// then. The name goes over as an argument because the lambda captures nothing.
void postFromAnotherProcess(const std::string& name) {
  runInChild(
      {}, [](std::string posted) { postSystemNotification(posted); }, name);
}

// Each test gets a platformd of its own. It is declared before the inbox, so it is still there
// while the inbox waits for its last handlers.
class Notifications : public testing::Test {
 protected:
  Daemon platformd{"platformd"};
  Inbox inbox;
};

TEST_F(Notifications, APostReachesChecksAtOnceAndWatchesUntilCancelled) {
  NotificationCheck check(kName), unrelated("com.example.unrelated");
  auto first = inbox.watch(kName), second = inbox.watch(kName), last = inbox.watch("last");
  // Listens for a distributed notification of the same name; the system posts below must add no
  // entry from it.
  const auto otherKind = inbox.observe(kName);
  EXPECT_FALSE(check.changed());

  postFromAnotherProcess(kName);
  EXPECT_TRUE(check.changed());
  EXPECT_FALSE(check.changed());
  EXPECT_FALSE(unrelated.changed());
  EXPECT_THAT(inbox.take(2), ElementsAre(kName, kName));

  // From here one post must give one entry, from the second watch alone.
  first.cancel();
  postFromAnotherProcess(kName);
  EXPECT_THAT(inbox.take(1), ElementsAre(kName));

  const uint64_t stamp = check.stamp();
  // The post and the cancellation share one turn of the serial queue, so no handler can run
  // between them. The second watch is thus cancelled with a post possibly on its way to it, and
  // must still stay silent.
  inbox.queue.sync([&] {
    postSystemNotification(kName);
    second.cancel();
  });
  EXPECT_NE(check.stamp(), stamp);
  // The marker: had the cancelled watch heard the post, its entry would stand beside "last".
  postFromAnotherProcess("last");
  EXPECT_THAT(inbox.take(1), ElementsAre("last"));
}

TEST_F(Notifications, DistributedOnesCarryTheirInformationInOrderAndReachThePosterOnce) {
  const auto observer = inbox.observe(kName);
  // This process is poster and observer at once. If it heard its own post both directly and by way
  // of platformd, "own" would appear twice.
  postDistributedNotification(kName, Dictionary{{"key", "own"}});
  runInChild({}, [] {
    postDistributedNotification(kName, Dictionary{{"key", "child's"}});
    postDistributedNotification(kName);
  });
  EXPECT_THAT(inbox.take(3),
              ElementsAre("com.example.changed own", "com.example.changed child's", "com.example.changed (null)"));
}

TEST_F(Notifications, ASandboxedPostOfAReservedNameReachesOnlyItsPoster) {
  NotificationCheck check(kReservedName);
  const auto reserved = inbox.watch(kReservedName), allowed = inbox.watch(kName);
  const auto observer = inbox.observe(kReservedName);
  runInChild(sandboxed(), [] {
    NotificationCheck own(kReservedName);
    postSystemNotification(kReservedName);
    EXPECT_TRUE(own.changed());
    postDistributedNotification(kReservedName);
    // Sent last and allowed, so its arrival at the inbox shows that the reserved posts before it
    // were passed over and are not merely late.
    postSystemNotification(kName);
  });
  EXPECT_FALSE(check.changed());
  EXPECT_THAT(inbox.take(1), ElementsAre(kName));
}

TEST_F(Notifications, AnotherUserSeesPostsOfReservedNamesButCannotMakeThem) {
  SKIP_UNLESS_ROOT();
  NotificationCheck check(kReservedName);
  ChildProcess child(asUser(), [] {
    postSystemNotification(kReservedName);
    NotificationCheck own(kReservedName);
    EXPECT_FALSE(own.changed());
    parent().signal();
    parent().wait();
    EXPECT_TRUE(own.changed());
  });
  ASSERT_TRUE(child.wait());
  EXPECT_FALSE(check.changed());
  // Made while the child is still held in its second wait, so that its check finds a change when
  // it looks again.
  postSystemNotification(kReservedName);
}

constexpr char kApplicationsName[] = "com.zorvel.Quodra.applicationRegistered";
constexpr char kPluginsName[] = "com.zorvel.Quodra.pluginsregistered";

// Hears one post of each name.
void hearApplicationsPluginsAndOthers() {
  Inbox inbox;
  const DistributedObserver observers[] = {inbox.observe(kApplicationsName), inbox.observe(kPluginsName),
                                           inbox.observe(kName)};
  // Tells the parent only after all three observers exist, since it posts as soon as every
  // subscriber has signalled.
  parent().signal();
  parent().send(inbox.take(3));
}

// Which applications come and go is not for another user, nor for an application, to hear from the system's own
// notifications when the registry would not tell it; which plug-ins do, it may.
TEST_F(Notifications, OfApplicationsReachThoseWhoMayNotListThemByNameAlone) {
  const std::vector<std::string> told = {"com.zorvel.Quodra.applicationRegistered told",
                                         "com.zorvel.Quodra.pluginsregistered told", "com.example.changed told"};
  // "(null)" stands where the information was withheld: such a subscriber learns that some
  // application was registered, but not which, and still gets the other two posts in full.
  const std::vector<std::string> named = {"com.zorvel.Quodra.applicationRegistered (null)",
                                          "com.zorvel.Quodra.pluginsregistered told", "com.example.changed told"};
  struct Case {
    const char* subscriber;
    ChildOptions options;
    std::vector<std::string> hears;
  };
  std::vector<Case> cases = {
      {"the owner", {}, told},
      {"an application of the owner", sandboxed(), told},
      {"an application that may map the database", sandboxed({{"com.zorvel.private.tarrow.canmapqddatabase", true}}),
       told},
      {"a daemon in a sandbox", {.profile = Profile{.sandbox = Sandbox{.isApplication = false}}}, told},
  };
  if (::geteuid() == 0) {
    cases.push_back({"another user", asUser(), named});
    cases.push_back({"a third user", asUser(kOtherUser + 1), named});
  } else {
    std::printf("Only user 0 can run a child as another user: the cases of other users are skipped.\n");
  }
  // The poster's own connection stays.
  postDistributedNotification("com.example.unheard");
  // Counted with the poster's connection already open; otherwise that connection would look like a
  // descriptor left behind by the subscribers.
  const ProcessFigures before = figuresOf(platformd.processID());

  std::vector<std::unique_ptr<ChildProcess>> subscribers;
  for (const Case& each : cases) {
    // All subscribers run at the same time, so one post must reach each in the form meant for it.
    // Their order matches that of the cases, which are looked up by the same index below.
    subscribers.push_back(std::make_unique<ChildProcess>(each.options, [] { hearApplicationsPluginsAndOthers(); }));
    ASSERT_TRUE(subscribers.back()->wait()) << each.subscriber;
  }
  for (const char* name : {kApplicationsName, kPluginsName, kName}) {
    postDistributedNotification(name, Dictionary{{"bundleIDs", Array{"com.example.secret"}}, {"key", "told"}});
  }
  const ProcessFigures peak = figuresOf(platformd.processID());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(subscribers[i]->receive<std::vector<std::string>>(), cases[i].hears) << cases[i].subscriber;
    subscribers[i]->join();
  }
  // platformd may notice the end of a subscriber a little after the process is gone, hence the
  // repeated look.
  EXPECT_TRUE(eventually([&] { return figuresOf(platformd.processID()).descriptors <= before.descriptors; }));
  std::printf("platformd before: %s; with the subscribers: %s; after: %s\n", before.description().c_str(),
              peak.description().c_str(), figuresOf(platformd.processID()).description().c_str());
}

TEST_F(Notifications, AnOutageMeansChangeAndObserversComeBack) {
  NotificationCheck check(kName);
  const auto watch = inbox.watch(kName), quiet = inbox.watch("quiet", NotificationWatch::AfterOutage::StayQuiet);
  const auto observer = inbox.observe("distributed");

  platformd.kill();
  EXPECT_TRUE(eventually([&] { return check.changed(); }));
  // While platformd is away a check cannot rule out a post, so it answers "changed" again and
  // again instead of once.
  EXPECT_TRUE(check.changed());
  // A post made during the outage still reaches the watch in this same process.
  postSystemNotification(kName);
  EXPECT_THAT(inbox.take(1), ElementsAre(kName));

  platformd.start();
  // The return of platformd gives the ordinary watch an entry, and the one that stays quiet none.
  EXPECT_THAT(inbox.take(1), ElementsAre(kName));
  EXPECT_TRUE(check.changed());
  runInChild({}, [] {
    postSystemNotification("quiet");
    postDistributedNotification("distributed");
  });
  EXPECT_THAT(inbox.take(2), ElementsAre("quiet", "distributed (null)"));
  // Once the counters are back and nobody posts, the check settles on "unchanged" again.
  EXPECT_TRUE(eventually([&] { return !check.changed(); }));
}

TEST_F(Notifications, APostMadeBeforePlatformdStartsIsNotLostOnThoseWhoConnectSooner) {
  // This process has seen the outage end before it watches, so that the watch hears only the post.
  NotificationCheck check(kName);
  EXPECT_EQ(platformd.stop(), 0);
  EXPECT_TRUE(eventually([&] { return check.changed(); }));
  ChildProcess poster({}, [] {
    postSystemNotification(kName);
    parent().signal();
    // The poster has to stay alive, since it still holds the post that platformd was not there to
    // take.
    parent().wait();
  });
  ASSERT_TRUE(poster.wait());
  // Suspended, the poster cannot reach the new platformd first. This process connects, sees its
  // check settle and sets up its watch; only then does SIGCONT let the post through, so the one
  // entry can come from nothing else.
  kill(poster.processID(), SIGSTOP);
  platformd.start();
  EXPECT_TRUE(eventually([&] { return !check.changed(); }));
  const auto watch = inbox.watch(kName);
  kill(poster.processID(), SIGCONT);
  EXPECT_THAT(inbox.take(1), ElementsAre(kName));
}

// A process connects ahead of its first check, whether or not platformd is there yet. Either way its check then reads
// the counters that platformd shares, and so answers "changed" only for a post; and the check takes the connection
// made ahead rather than opening another.
TEST_F(Notifications, AProcessThatConnectedAheadTakesTheCountersAtItsFirstCheck) {
  // The first pass finds platformd running; the second stops it before the child connects and
  // starts it again only after the child has tried.
  for (const bool isThereAhead : {true, false}) {
    if (!isThereAhead) {
      EXPECT_EQ(platformd.stop(), 0);
    }
    ChildProcess child({}, [] {
      connectToNotificationsAhead();
      parent().signal();
      // Received from the parent, because the lambda captures nothing. It also holds the child
      // back until platformd is up in both passes.
      const bool isThereAhead = parent().receive<bool>();
      const size_t descriptors = figuresOf(::getpid()).descriptors;
      NotificationCheck check(kName);
      EXPECT_TRUE(eventually([&] { return !check.changed(); }));
      // The count is compared only where the connection stood before it was taken; in the other
      // pass the connection may come up between the two counts.
      if (isThereAhead) {
        EXPECT_EQ(figuresOf(::getpid()).descriptors, descriptors);
      }
      parent().signal();
      parent().wait();
      // The parent has posted once between the two signals, so the check must answer "changed"
      // exactly once.
      EXPECT_TRUE(check.changed());
      EXPECT_FALSE(check.changed());
    });
    ASSERT_TRUE(child.wait()) << isThereAhead;
    if (!isThereAhead) platformd.start();
    child.send(isThereAhead);
    ASSERT_TRUE(child.wait()) << isThereAhead;
    postFromAnotherProcess(kName);
    child.signal();
    child.join();
  }
}

TEST_F(Notifications, APostDoesNotWaitForEverForAPlatformdThatHangs) {
  NotificationCheck check(kName);
  // A stopped process keeps its sockets open, so the poster sees no broken connection, only
  // silence. The post must return all the same, and this process's own check must see it.
  platformd.signal(SIGSTOP);
  postSystemNotification(kName);
  EXPECT_TRUE(check.changed());
  platformd.signal(SIGCONT);
}

// The first check gives up waiting for the counters after a bounded time, and takes them when they come.
TEST_F(Notifications, AProcessThatFoundPlatformdHungTakesTheCountersOnceItAnswers) {
  platformd.signal(SIGSTOP);
  // Made while platformd is stopped, so the counters cannot come yet and the check has to do
  // without them at first.
  NotificationCheck check(kName);
  platformd.signal(SIGCONT);
  EXPECT_TRUE(eventually([&] { return !check.changed(); }));
  postFromAnotherProcess(kName);
  EXPECT_TRUE(check.changed());
}

TEST_F(Notifications, NoPeerCanHarmTheCountersOrRegisterWithoutBound) {
  const auto connection = Connection::toService(std::string(notifications::kServiceName));
  const FileDescriptor given = must(connection->call(notifications::copyCounters));
  // Opening the memory anew through /proc asks for write access that the given descriptor may
  // lack. If the open itself is refused, the descriptor is -1 and the calls below fail as expected
  // too.
  const FileDescriptor reopened(open(format("/proc/self/fd/%d", given.get()).c_str(), O_RDWR));
  for (const int memory : {given.get(), reopened.get()}) {
    EXPECT_NE(ftruncate(memory, 0), 0);
    EXPECT_LT(pwrite(memory, "x", 1, 0), 0);
    EXPECT_NE(fallocate(memory, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096), 0);
    EXPECT_EQ(mmap(nullptr, 4096, PROT_WRITE, MAP_SHARED, memory, 0), MAP_FAILED);
    // A mapping made for reading must not be turned into a writable one later.
    EXPECT_NE(mprotect(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, memory, 0), 4096, PROT_WRITE), 0);
  }

  const auto subscribe = [&](std::string name) {
    return connection->call(notifications::subscribe, {Kind::System, name});
  };
  EXPECT_FAILS(subscribe(std::string(257, 'n')), Errno::NameTooLong);
  // Fills the connection's share of 256 names. The name refused above for its length has taken no
  // place, or the last of these would fail.
  for (int i = 0; i < 256; ++i) ASSERT_OK(subscribe(std::to_string(i)));
  EXPECT_FAILS(subscribe("one more"), Errno::QuotaExceeded);
  // Sent without waiting for an answer, but on the same connection as the call after it, so the
  // place is free by the time that call is handled.
  ASSERT_OK(connection->send(notifications::unsubscribe, {Kind::System, "0"}));
  EXPECT_OK(subscribe("one more"));
}

// A watch does not wait for its subscription. What platformd counted of a name between the subscriber's reading of the
// counter and the subscription is sent to the subscriber then, and nothing else is.
TEST_F(Notifications, ASubscriptionIsSentWhatOvertookIt) {
  // Speaks the protocol directly instead of using a watch, so that the test chooses which count
  // the subscriber claims to have seen.
  const auto connection = Connection::toService(std::string(notifications::kServiceName));
  Interface<> callbacks;
  callbacks.on(notifications::didPost, [this](const Topic& topic, const std::optional<Dictionary>&) {
    // Hands the name over to the inbox's queue, the one place where entries may be added.
    inbox.queue.async([this, name = topic.second] { inbox.add(name); });
  });
  connection->setExportedObject(callbacks);
  const auto counters = must(notifications::Counters::adopt(must(connection->call(notifications::copyCounters))));
  const auto subscribe = [&](Kind kind, const std::string& name, uint64_t seen) {
    ASSERT_OK(connection->send(notifications::subscribeSince, {kind, name}, seen));
  };
  const auto count = [&](const std::string& name) { return counters.count(notifications::Counters::slotFor(name)); };

  // Read before the post, so the subscription arrives with a count that is already out of date and
  // must be answered at once. The counts for "quiet" and "last" are read just before subscribing
  // and are current, so nothing is sent for them.
  const uint64_t seen = count(kName);
  postFromAnotherProcess(kName);
  subscribe(Kind::System, kName, seen);
  subscribe(Kind::System, "quiet", count("quiet"));
  subscribe(Kind::System, "last", count("last"));
  subscribe(Kind::Distributed, "distributed", 1);  // only a system notification is counted
  EXPECT_THAT(inbox.take(1), ElementsAre(kName));

  runInChild({}, [] { postDistributedNotification("distributed"); });
  postFromAnotherProcess("last");
  postFromAnotherProcess(kName);
  EXPECT_THAT(inbox.take(2), ElementsAre("last", kName));
}

// A subscription sent without waiting is refused without a word to its sender, and a log that keeps notices tells of it
// once for each connection, so that a peer cannot fill it.
TEST(NotificationRefusals, AreLoggedOnceForEachConnection) {
  // Not a test of the fixture, whose platformd would already be running with the ordinary error
  // output. The log is unlinked at once and lives on through its descriptor.
  char path[] = "/tmp/platformd-log-XXXXXX";
  const FileDescriptor log(::mkstemp(path));
  ASSERT_TRUE(log);
  ::unlink(path);
  // platformd inherits the error output it is started with, so the log takes that place just for
  // the launch. The test's own output is put back right after, which keeps its messages out of the
  // log.
  const FileDescriptor testsOwn(::dup(STDERR_FILENO));
  ::dup2(log.get(), STDERR_FILENO);
  const Daemon platformd("platformd", {"QD_LOG_LEVEL=notice"});
  ::dup2(testsOwn.get(), STDERR_FILENO);

  const std::string tooLong(notifications::kMaxNameSize + 1, 'x');
  for (int connections = 0; connections < 2; ++connections) {
    const auto connection = Connection::toService(std::string(notifications::kServiceName));
    // Each send succeeds, since a one-way message brings no refusal back. Two connections with 50
    // refusals each must leave 2 lines, not 100.
    for (int i = 0; i < 50; ++i) ASSERT_OK(connection->send(notifications::subscribeSince, {Kind::System, tooLong}, 0));
    ASSERT_OK(connection->call(notifications::copyCounters));  // answered once the sends before it are taken
  }
  // Opened again by its path under /proc, the log is read from its start, whatever position the
  // shared descriptor has reached.
  const Bytes written = must(readFile(format("/proc/self/fd/%d", log.get())));
  const std::string_view text = asText(written);
  constexpr std::string_view kRefusal = "Refused a subscription";
  size_t refusals = 0;
  for (size_t at = text.find(kRefusal); at != text.npos; at = text.find(kRefusal, at + 1)) ++refusals;
  EXPECT_EQ(refusals, 2U);
}

TEST_F(Notifications, MemoryPressureReachesOtherProcessesWithItsLevel) {
  // The handler captures a copy, and a signal on the copy wakes the wait on this one.
  const Semaphore critical;
  const MemoryPressureSource source(inbox.queue, [critical](MemoryPressure level) {
    if (level == MemoryPressure::Critical) critical.signal();
  });
  // Posted in a child, so the level has to travel between processes; a handler called with another
  // level would leave the wait to run out.
  runInChild({}, [] { postMemoryPressure(MemoryPressure::Critical); });
  EXPECT_TRUE(critical.waitFor(Seconds(20)));
}

TEST_F(Notifications, ASecondPlatformdLeavesTheFirstServing) {
  EXPECT_FAILS(Daemon::launch("platformd"), Errno::NoSuchProcess);
  // A check made with no platformd to answer would say "changed", so "unchanged" shows that the
  // first one still shares its counters.
  EXPECT_FALSE(NotificationCheck(kName).changed());
}

}  // namespace
}  // namespace quodra::test
