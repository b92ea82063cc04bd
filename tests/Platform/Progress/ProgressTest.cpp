#include <numeric>

#include <quodra/Platform/Progress/ProgressSubscription.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>

namespace quodra::test {
namespace {

constexpr char kCategory[] = "com.example.work";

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
  static constexpr int64_t kGone = -1;

  bool hears(const std::vector<int64_t>& counts) const {
    return eventually([&] {
      const std::lock_guard lock(_heard->mutex);
      return _heard->counts == counts;
    });
  }

  std::shared_ptr<Progress> mirror() const {
    const std::lock_guard lock(_heard->mutex);
    return _heard->mirror;
  }

 private:
  struct Heard {
    void note(int64_t count, const std::shared_ptr<Progress>& from = nullptr) {
      const std::lock_guard lock(mutex);
      counts.push_back(count);
      if (from) mirror = from;
    }

    std::mutex mutex;
    std::vector<int64_t> counts;
    std::shared_ptr<Progress> mirror;
  };

  const std::shared_ptr<Heard> _heard = std::make_shared<Heard>();
  const ProgressSubscription _subscription{
      kCategory, [heard = _heard](const std::shared_ptr<Progress>& mirror) {
        heard->note(mirror->completedUnitCount(), mirror);
        auto observation = mirror->observe([=](const auto&, const auto& now) { heard->note(now.completedUnitCount); });
        return [heard, observation] { heard->note(kGone); };
      }};
};

TEST(Progress, ReachesASubscriberInOrderAndNoOtherCategoryDoes) {
  const Daemon platformd("platformd");
  const Subscriber subscriber;
  runInChild(sandboxed(), [] {
    published(77, "com.example.other");
    const auto progress = published(0);
    for (int count = 1; count <= 1000; ++count) progress->setCompletedUnitCount(count);
    progress->unpublish();
  });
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
  ASSERT_TRUE(early.hears({1, 2}));
  const Subscriber late;
  EXPECT_TRUE(late.hears({2}));
  publisher.kill();
  EXPECT_TRUE(late.hears({2, Subscriber::kGone}));
}

TEST(Progress, AMirrorPassesOnOnlyTheRequestsThatTheOriginalAllows) {
  const Daemon platformd("platformd");
  const Subscriber subscriber;
  ChildProcess publisher({}, [] {
    const auto progress = published(0);
    progress->setHandler(ProgressControl::Pause, [] { parent().send(std::string("pause")); });
    progress->setHandler(ProgressControl::Cancel, [] { parent().send(std::string("cancel")); });
    parent().signal();
    parent().wait();
  });
  ASSERT_TRUE(publisher.wait() && subscriber.hears({0}));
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

  platformd.kill();
  casualty.kill();
  survivor->setCompletedUnitCount(2);
  platformd.start();
  ASSERT_TRUE(subscriber.hears({1, 50, 2, Subscriber::kGone}));
  survivor->setCompletedUnitCount(3);
  EXPECT_TRUE(subscriber.hears({1, 50, 2, Subscriber::kGone, 3}));
}

}  // namespace
}  // namespace quodra::test
