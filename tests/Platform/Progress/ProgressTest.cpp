/*
 * Exercises published progress end to end: a publisher, mostly in a child process, goes through a
 * platformd daemon to mirrors held by a subscriber. The daemon is started before anything
 * subscribes or publishes, and the test then compares what the subscriber wrote down with an exact
 * list of counts. Children signal once they are set up and then wait, so that the parent decides
 * when they end or die. The later tests, which need root, run publishers and subscribers as
 * different users to check who may steer a progress and how much one user may hold.
 */
#include <atomic>
#include <numeric>

#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Progress/ProgressProtocol.h>
#include <quodra/Platform/Progress/ProgressSubscription.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/ProcessFigures.h>

namespace quodra::test {
namespace {

constexpr char kCategory[] = "com.example.work";

// Pausing is not declared here, although cancelling is; the test of mirrored requests depends on
// that difference.
std::shared_ptr<Progress> published(int64_t completed, std::string_view category = kCategory) {
  const auto progress = std::make_shared<Progress>(ProgressValues{.totalUnitCount = 1000,
                                                                  .completedUnitCount = completed,
                                                                  .isCancellable = true,
                                                                  .userInfo = {{kProgressCategoryKey, category}}});
  progress->publish();
  return progress;
}

// Writes down the count of each mirror as it comes, and after each change; and kGone when it goes.
class Subscriber {
 public:
  // Cannot be mistaken for a count, since the tests publish counts from 0 upwards.
  static constexpr int64_t kGone = -1;

  // Compares the whole record, so a lost, merged, repeated or reordered count fails as surely as a
  // wrong one. The record is not cleared between calls: a later call must list the earlier counts
  // again.
  bool hears(const std::vector<int64_t>& counts) const {
    return eventually([&] {
      const std::lock_guard lock(_heard->mutex);
      return _heard->counts == counts;
    });
  }

  // The mirror that arrived last, or null before the first arrival. It stays set after the
  // progress has gone.
  std::shared_ptr<Progress> mirror() const {
    const std::lock_guard lock(_heard->mutex);
    return _heard->mirror;
  }

 private:
  struct Heard {
    // A mirror is passed on arrival alone; changes and kGone leave the remembered one as it is.
    void note(int64_t count, const std::shared_ptr<Progress>& from = nullptr) {
      const std::lock_guard lock(mutex);
      counts.push_back(count);
      if (from) mirror = from;
    }

    std::mutex mutex;
    std::vector<int64_t> counts;
    std::shared_ptr<Progress> mirror;
  };

  // Must be declared before the subscription, whose initializer copies it. The callbacks share
  // ownership, so a late one still finds the record alive.
  const std::shared_ptr<Heard> _heard = std::make_shared<Heard>();
  const ProgressSubscription _subscription{
      kCategory, [heard = _heard](const std::shared_ptr<Progress>& mirror) {
        // The count on arrival is written before the observer is installed, so it precedes the
        // changes in the record.
        heard->note(mirror->completedUnitCount(), mirror);
        auto observation = mirror->observe([=](const auto&, const auto& now) { heard->note(now.completedUnitCount); });
        // Holding the observation in this closure keeps it alive for as long as the closure
        // itself.
        return [heard, observation] { heard->note(kGone); };
      }};
};

TEST(Progress, ReachesASubscriberInOrderAndNoOtherCategoryDoes) {
  const Daemon platformd("platformd");
  const Subscriber subscriber;
  runInChild(sandboxed(), [] {
    // If this leaked across categories, 77 would stand in the record and spoil the exact
    // comparison.
    published(77, "com.example.other");
    const auto progress = published(0);
    for (int count = 1; count <= 1000; ++count) progress->setCompletedUnitCount(count);
    progress->unpublish();
  });
  // The counts 0 to 1000 and then kGone make 1002 entries: 0 is heard on arrival, and no change
  // may be merged with the next.
  std::vector<int64_t> expected(1001);
  std::iota(expected.begin(), expected.end(), 0);
  expected.push_back(Subscriber::kGone);
  EXPECT_TRUE(subscriber.hears(expected));
}

TEST(Progress, ALateSubscriberFindsItAndThePublishersDeathWithdrawsIt) {
  const Daemon platformd("platformd");
  const Subscriber early;
  ChildProcess publisher({}, [] {
    published(1)->setCompletedUnitCount(2);
    parent().wait();
  });
  // Once 2 has come back through the daemon, the late subscriber must start at 2. Without this
  // wait it could still find 1.
  ASSERT_TRUE(early.hears({1, 2}));
  const Subscriber late;
  EXPECT_TRUE(late.hears({2}));
  // The publisher does not call unpublish, so the withdrawal has to follow from its death.
  publisher.kill();
  EXPECT_TRUE(late.hears({2, Subscriber::kGone}));
}

TEST(Progress, AMirrorPassesOnOnlyTheRequestsThatTheOriginalAllows) {
  const Daemon platformd("platformd");
  const Subscriber subscriber;
  ChildProcess publisher({}, [] {
    const auto progress = published(0);
    // Installed although pausing is not allowed, so that a pause which got through would be
    // reported.
    progress->setHandler(ProgressControl::Pause, [] { parent().send(std::string("pause")); });
    progress->setHandler(ProgressControl::Cancel, [] { parent().send(std::string("cancel")); });
    parent().signal();
    parent().wait();
  });
  // The signal says that both handlers are in place, and the count says that mirror() is no longer
  // null.
  ASSERT_TRUE(publisher.wait() && subscriber.hears({0}));
  // Pause is asked for first. Had it been passed on, "pause" would be the first message received
  // below, instead of "cancel".
  subscriber.mirror()->pause();
  subscriber.mirror()->cancel();
  EXPECT_EQ(publisher.receive<std::string>(), "cancel");
  EXPECT_TRUE(eventually([&] { return subscriber.mirror()->values().isCancelled; }));
}

TEST(Progress, MirrorsOutliveARestartOfPlatformdIfTheirPublishersDo) {
  Daemon platformd("platformd");
  const Subscriber subscriber;
  const auto survivor = published(1);
  ASSERT_TRUE(subscriber.hears({1}));
  ChildProcess casualty({}, [] {
    published(50);
    parent().wait();
  });
  ASSERT_TRUE(subscriber.hears({1, 50}));

  // The daemon goes first, so it cannot witness the casualty's death, and the survivor's change to
  // 2 is made while no daemon runs. The restarted one has to bring both to light.
  platformd.kill();
  casualty.kill();
  survivor->setCompletedUnitCount(2);
  platformd.start();
  // Neither 1 nor 50 is repeated, so the old mirrors were kept rather than announced anew. The
  // kGone is the casualty's, as the survivor's 3 below shows.
  ASSERT_TRUE(subscriber.hears({1, 50, 2, Subscriber::kGone}));
  survivor->setCompletedUnitCount(3);
  EXPECT_TRUE(subscriber.hears({1, 50, 2, Subscriber::kGone, 3}));
}

// ---- Between users

constexpr uid_t kThirdUser = kOtherUser + 1;

// Publishes a progress that may be paused and cancelled, tells the test once it is out, and then each request that
// reached it.
constexpr auto publishSteerable = [] {
  // Both controls are allowed, so a request that does not arrive was not stopped by the progress's
  // own flags.
  const auto progress = std::make_shared<Progress>(ProgressValues{.totalUnitCount = 10,
                                                                  .isPausable = true,
                                                                  .isCancellable = true,
                                                                  .userInfo = {{kProgressCategoryKey, kCategory}}});
  progress->setHandler(ProgressControl::Pause, [] { parent().send(std::string("pause")); });
  progress->setHandler(ProgressControl::Cancel, [] { parent().send(std::string("cancel")); });
  progress->publish();
  parent().signal();
  parent().wait();
};

// Asks the mirror of that progress to pause or to cancel, and returns once the service has taken the request.
constexpr auto steer = [](bool cancelling) {
  const Subscriber subscriber;
  // Mirrors arrive asynchronously, and mirror() is null until then.
  ASSERT_TRUE(eventually([&] { return subscriber.mirror() != nullptr; }));
  cancelling ? subscriber.mirror()->cancel() : subscriber.mirror()->pause();
  const Subscriber fence;  // Answered on the same connection, so after the request.
};

TEST(Progress, OnlyThePublishersUserAndTheDaemonsSteerAProgress) {
  SKIP_UNLESS_ROOT();
  const Daemon platformd("platformd");
  // Empty options stand for the device's owner. Its own progress is closed to another user, while
  // it may steer a third user's.
  struct Case {
    ChildOptions publisher;
    ChildOptions steerer;
    bool reaches;
  } cases[] = {
      {{}, asUser(kOtherUser), false},
      {asUser(kThirdUser), asUser(kOtherUser), false},
      {asUser(kThirdUser), asUser(kThirdUser), true},
      {asUser(kThirdUser), {}, true},
  };
  for (const Case& each : cases) {
    ChildProcess publisher(each.publisher, publishSteerable);
    ASSERT_TRUE(publisher.wait());
    runInChild(each.steerer, steer, true);
    // A cancel that got through would come before the pause of the device's owner.
    if (!each.reaches) runInChild({}, steer, false);
    // Takes the first message alone. In the refused cases the owner's pause gives the publisher
    // something to send, so the absence of a cancel is shown by an answer and not by a timeout.
    EXPECT_EQ(publisher.receive<std::string>(), each.reaches ? "cancel" : "pause");
  }
}

// A subscription on a connection of one's own, to a category where nothing is published.
Result<> subscribeQuietly(const std::shared_ptr<Connection>& connection, progress::SubscriptionID id) {
  return connection->call(progress::subscribe, id, "com.example.quiet");
}

// Publishes that many under the category, and returns once the service has taken them all.
constexpr auto publishMany = [](int count, int64_t completed) {
  // Keeps the progresses alive until the parent lets the child go.
  std::vector<std::shared_ptr<Progress>> progresses;
  for (int each = 0; each < count; ++each) progresses.push_back(published(completed));
  const Subscriber fence;
  parent().signal();
  parent().wait();
};

TEST(Progress, AnotherUserHoldsNoMoreThanOneConnectionsShareOverAllOfItsConnections) {
  SKIP_UNLESS_ROOT();
  const Daemon platformd("platformd");
  const auto share = static_cast<int>(progress::kMaxPerConnection);

  // The device's owner counts what is published, and tells the third user's progress by its count.
  std::atomic<int> mirrors = 0;
  std::atomic<bool> hasHeardThirdUser = false;
  const ProgressSubscription counter(kCategory, [&](const std::shared_ptr<Progress>& mirror) {
    // Up on arrival and down on withdrawal, so this is the number of live mirrors. A completed
    // count of 3 marks the third user's progress; the other publishers use 1 and 2.
    ++mirrors;
    if (mirror->completedUnitCount() == 3) hasHeardThirdUser = true;
    return [&] { --mirrors; };
  });
  // Taken after the counter has subscribed, so its own connection is part of the baseline that the
  // descriptors must return to.
  const ProcessFigures before = figuresOf(platformd.processID());

  // Over two connections of one process, the other user's subscriptions stop at one connection's share; a refusal is
  // a quota's.
  ChildProcess subscriber(
      asUser(),
      [](int share) {
        const auto one = Connection::toService(std::string(progress::kServiceName));
        const auto two = Connection::toService(std::string(progress::kServiceName));
        // Odd numbers go to one connection and even ones to the other, so each holds about half a
        // share. Both then refuse one more, which a limit counted per connection would not do.
        for (int id = 1; id <= share; ++id) ASSERT_OK(subscribeQuietly(id % 2 ? one : two, id));
        for (const auto& connection : {one, two})
          EXPECT_FAILS(subscribeQuietly(connection, share + 1), Errno::QuotaExceeded);
        parent().signal();
        parent().wait();
      },
      share);
  ASSERT_TRUE(subscriber.wait());
  // Succeeds while the other user's quota is full, so the quota is counted per user.
  runInChild(asUser(kThirdUser),
             [] { ASSERT_OK(subscribeQuietly(Connection::toService(std::string(progress::kServiceName)), 1)); });
  subscriber.join();

  // So do its publications over two processes.
  ChildProcess first(asUser(), publishMany, share - 1000, int64_t{1});
  ASSERT_TRUE(first.wait());
  ChildProcess second(asUser(), publishMany, share - 1000, int64_t{2});
  ASSERT_TRUE(second.wait());
  ChildProcess third(asUser(kThirdUser), publishMany, 1, int64_t{3});
  ASSERT_TRUE(third.wait());

  // The third user's progress came after all of the other user's.
  ASSERT_TRUE(eventually([&] { return hasHeardThirdUser.load(); }));
  // The other user's full share, and the third user's one.
  EXPECT_EQ(mirrors, share + 1);
  const ProcessFigures peak = figuresOf(platformd.processID());

  first.join();
  second.join();
  EXPECT_TRUE(eventually([&] { return mirrors == 1; }));
  third.join();
  EXPECT_TRUE(eventually([&] { return mirrors == 0; }));
  // Polled, because the daemon may close its ends some time after the children have gone.
  EXPECT_TRUE(eventually([&] { return figuresOf(platformd.processID()).descriptors == before.descriptors; }));
  const ProcessFigures after = figuresOf(platformd.processID());
  RecordProperty("platformd", format("before %@; at the peak %@; after %@", before, peak, after));
  std::printf("platformd before: %s\nat the peak: %s\nafter: %s\n", before.description().c_str(),
              peak.description().c_str(), after.description().c_str());
}

}  // namespace
}  // namespace quodra::test
