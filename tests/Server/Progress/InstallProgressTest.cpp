/*
 * Follows the progress of an installation from the process that reports it to the clients that
 * watch it. A test begins a phase, moves its count and state, and waits for the daemon to show the
 * result in the whole progress of the Notes placeholder. Observers are used beside it to check
 * what is announced about installations and the network. Updates cross processes, so values are
 * polled for and not compared at once. The fixture starts each test with Mail installed, Notes as
 * a placeholder and the daemon freshly restarted.
 */
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <tests/Server/Registry.h>
#include <tests/Support/RecordingObserver.h>

namespace quodra::test {
namespace {

using Callback = ObserverCallback;
using Phase = QDInstallPhase;
using State = QDInstallState;

constexpr char kNotes[] = "com.example.notes";

// Phases are begun on the placeholder's record. The last test shows that the proxy of Mail, an
// installed application, gets no progress.
std::shared_ptr<QDApplicationProxy> placeholder(std::string_view identifier = kNotes) {
  return QDApplicationProxy::applicationProxyForIdentifier(identifier, /*placeholder=*/true);
}

// Marks the phase Active as well, since that is the state the tests then wait to see in the whole
// progress. Asking again for a phase that is under way gives the same object.
std::shared_ptr<Progress> begin(Phase phase, std::string_view identifier = kNotes) {
  auto progress = workspace().installProgressForApplication(placeholder(identifier), phase);
  if (!progress) endTest(__FILE__, __LINE__, "no progress");
  setInstallState(*progress, State::Active);
  return progress;
}

// As every client sees it.
std::shared_ptr<Progress> wholeProgress() {
  std::shared_ptr<Progress> progress;
  if (!eventually([&] { return (progress = placeholder()->installProgress()) != nullptr; }))
    endTest(__FILE__, __LINE__, "no progress");
  return progress;
}

// Count and state must both match in one poll, because the count alone is ambiguous: 0 is seen
// with Finished, Failed and Cancelled in these tests.
bool reaches(const Progress& progress, int64_t count, State state) {
  return eventually([&] { return progress.completedUnitCount() == count && installState(progress) == state; });
}

bool isWithdrawn() {
  return eventually([] { return !workspace().installProgressForBundleID(kNotes); });
}

// A new observer is added for each call because the daemon repeats the current installations when
// one is added. The temporary pointer keeps it alive until next() returns.
std::string installsAsToldToANewObserver() { return RecordingObserver::add(Callback::InstallsArePrioritized)->next(); }

// The daemon has by then said that it does not use the network.
struct InstallProgress : testing::Test {
  InstallProgress() {
    // The observer is in place before the restart so that the daemon's first word on the network
    // can't be missed. Waiting for it keeps a late "Network off" out of the lines that a test
    // reads afterwards.
    const auto observer = RecordingObserver::add(Callback::NetworkUsageChanged);
    device.restartRegistry();
    EXPECT_EQ(observer->next(), "Network off");
    workspace().removeObserver(observer);
    RunningDevice::install(app("Notes").placeholder());
  }

  // As a member it is constructed before the constructor's body runs, so the daemon is already
  // there when the observer is added.
  RunningDevice device{{app("Mail")}};
};

TEST_F(InstallProgress, RisesThroughThePhasesToTheEndInAnotherProcess) {
  ChildProcess installer({}, [] {
    ObserverConnection::shared().send(messages::sendNotification, ObserverNotification::InstallsDidStart,
                                      {placeholder()}, false);
    for (const Phase phase : {Phase::Loading, Phase::Installing}) {
      // Each wait is released by one signal from the test, so a phase can't start before the test
      // has seen the result of the previous one.
      parent().wait();
      const auto progress = begin(phase);
      for (int count = 1; count <= 50; ++count) progress->setCompletedUnitCount(count);
      EXPECT_TRUE(workspace().installPhaseFinishedForProgress(*progress));
    }
    parent().wait();
    ObserverConnection::shared().send(messages::installationEndedForApplication, kNotes, State::Finished);
    // The ping follows the last message on the same connection, so that the child does not exit
    // right behind something it has just sent.
    ObserverConnection::shared().ping();
  });
  const auto progress = wholeProgress();
  ASSERT_TRUE(reaches(*progress, 0, State::Finished));  // That is the placeholder's own installation.
  // The result is kept in a variable to hold the observation to the end of the test. It starts
  // after the 0 above, and the count must not fall even where one phase gives way to the next.
  const auto observation = progress->observe([](const ProgressValues& before, const ProgressValues& after) {
    EXPECT_GE(after.completedUnitCount, before.completedUnitCount);
  });
  const auto observer = RecordingObserver::add(Callback::InstallsDidChange);

  installer.signal();
  // Fifty counts of Loading show as 30 in the whole, so one count is worth 0.6. The fifty of
  // Installing then bring it to 80, and the end of the installation to 100.
  EXPECT_TRUE(reaches(*progress, 30, State::Active));
  EXPECT_EQ(observer->next(), "InstallsDidChange com.example.notes");
  installer.signal();
  EXPECT_TRUE(reaches(*progress, 80, State::Active));
  EXPECT_FALSE(progress->values().isCancellable);
  EXPECT_EQ(observer->next(), "InstallsDidChange com.example.notes");
  installer.signal();
  EXPECT_TRUE(reaches(*progress, 100, State::Finished));
  EXPECT_TRUE(isWithdrawn());
  EXPECT_LT(observer->untaken().size(), 20) << "a hundred changes are to make a few callbacks";
}

TEST_F(InstallProgress, AFailedInstallationWaitsAndCanBeTriedAgainOrCancelled) {
  const auto network = RecordingObserver::add(Callback::NetworkUsageChanged);
  const auto first = begin(Phase::Loading);
  const auto progress = wholeProgress();
  first->setCompletedUnitCount(50);
  ASSERT_TRUE(reaches(*progress, 30, State::Active));

  setInstallState(*first, State::Failed);
  // Finishing a phase succeeds while it is Active, as in the test above, but not once it has
  // failed. The whole drops from 30 to 0 and is listed as inactive, not withdrawn.
  EXPECT_FALSE(workspace().installPhaseFinishedForProgress(*first));
  EXPECT_TRUE(reaches(*progress, 0, State::Failed));
  EXPECT_EQ(installsAsToldToANewObserver(), "Active, inactive com.example.notes");

  const auto second = begin(Phase::Loading);
  second->setCompletedUnitCount(25);
  // The new attempt starts from nothing: 25 counts at 0.6 each make 15, with no trace of the 30
  // reached before.
  EXPECT_TRUE(reaches(*progress, 15, State::Active));
  second->cancel();
  EXPECT_TRUE(reaches(*progress, 15, State::Cancelled));
  EXPECT_TRUE(isWithdrawn());
  // Loading uses the network: it goes on with the first attempt, off at the failure, on with the
  // second attempt and off when that is cancelled.
  for (const char* line : {"Network on", "Network off", "Network on", "Network off"}) EXPECT_EQ(network->next(), line);
}

TEST_F(InstallProgress, IsTakenUpAfterARestartAndEndsWithItsPlaceholder) {
  // This placeholder is present at the restart too, but its install type keeps it out of the list
  // that the new observer hears below.
  RunningDevice::install(app("Dormant").placeholder().installerValue(
      itemKeys::kInstallType, static_cast<uint32_t>(QDInstallType::AutomaticDowngrade)));
  device.restartRegistry();
  const auto progress = wholeProgress();
  EXPECT_EQ(installPhase(*progress), Phase::Loading);
  EXPECT_EQ(installsAsToldToANewObserver(), "Active com.example.notes, inactive");

  ObserverConnection::shared().send(messages::sendNotification, ObserverNotification::DidUninstallPlaceholder,
                                    {placeholder()}, false);
  EXPECT_TRUE(reaches(*progress, 0, State::Cancelled));
  EXPECT_TRUE(isWithdrawn());
}

TEST_F(InstallProgress, APhaseIsMadeOnceForAPlaceholderAndClearedOnlyWithItsOwnApplication) {
  RunningDevice::install(app("Extra").identifier("com.example.notes.extra").placeholder());
  const auto mail = QDApplicationProxy::applicationProxyForIdentifier("com.example.mail");
  EXPECT_FALSE(workspace().installProgressForApplication(mail, Phase::Loading));
  EXPECT_EQ(begin(Phase::Loading), begin(Phase::Loading));
  begin(Phase::Installing, "com.example.notes.extra");

  // The other identifier begins with this one, and so does its key, which is the identifier
  // followed by the phase. Clearing by prefix would wrongly take both.
  workspace().clearCreatedProgressForBundleID(kNotes);
  EXPECT_THAT(workspace().createdInstallProgresses(),
              testing::ElementsAre(testing::Key("com.example.notes.extra.Installing")));
}

}  // namespace
}  // namespace quodra::test
