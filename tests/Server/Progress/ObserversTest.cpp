/*
 * Checks what workspace observers hear, and in what order, when installations and applications
 * change. News reaches them in two ways: announce() sends notifications to the daemon from a child
 * process, and other news is posted as distributed notifications. A RecordingObserver turns its
 * callbacks into lines of text, which next() takes in order and untaken() lists. An observer has
 * to be in place before the news is sent, so tests that observe from a child wait for its signal
 * first.
 */
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/Restrictions/ApplicationStateAnnouncer.h>
#include <tests/Server/Registry.h>
#include <tests/Support/RecordingObserver.h>
#include <tests/Support/RoundTrip.h>

namespace quodra::test {
namespace {

using Callback = ObserverCallback;
using Notification = ObserverNotification;
using Strings = std::vector<std::string>;

constexpr char kNotes[] = "com.example.notes";

// From a process of its own, as an installer would.
void announce(const std::vector<Notification>& notifications, const Strings& identifiers = {kNotes},
              bool withPlugins = false) {
  // The lambda captures nothing. What the child needs is handed over as arguments.
  runInChild(
      {},
      [](std::vector<Notification> notifications, Strings identifiers, bool withPlugins) {
        ApplicationProxies applications;
        for (const std::string& identifier : identifiers)
          applications.push_back(QDApplicationProxy::applicationProxyForIdentifier(identifier));
        // Each notification goes out as a message of its own with the full list of applications,
        // so one call can test both the order and the filtering within a list.
        for (const Notification notification : notifications)
          ObserverConnection::shared().send(messages::sendNotification, notification, applications, withPlugins);
        ObserverConnection::shared().ping();
      },
      notifications, identifiers, withPlugins);
}

TEST(Observers, HearWhatTheyAnswerInOrder) {
  const RunningDevice device({app("Notes")});
  ChildProcess observing({}, [] {
    const auto observer = RecordingObserver::add(kApplicationCallbacks.without(Callback::NetworkUsageChanged));
    const auto choosy = RecordingObserver::add(Callback::DidFailToUninstall);
    // Each new observer has the daemon say again what is being installed.
    EXPECT_EQ(observer->next(), "Active, inactive");
    // The second line is owed to the adding of choosy. Both have to be taken here, or the leftover
    // one would be read as the first callback below.
    EXPECT_EQ(observer->next(), "Active, inactive");
    // Signalled after both observers are in place, since the parent announces as soon as it has
    // this.
    parent().signal();
    // Ten notifications are sent and eight are heard. None and the unknown 99 bring nothing,
    // WillUpdate is heard as WillInstall, and DidRemovePlaceholder as DidInstall.
    for (const char* callback : {"WillInstall", "DidInstall", "WillInstall", "DidFailToInstall", "DidInstall",
                                 "WillUninstall", "DidFailToUninstall", "DidUninstall"})
      EXPECT_EQ(observer->next(), format("%@ %@", callback, kNotes));
    EXPECT_THAT(choosy->untaken(), testing::ElementsAre("DidFailToUninstall com.example.notes"));
  });
  ASSERT_TRUE(observing.wait());
  announce({Notification::WillInstall, Notification::DidInstall, Notification::None, Notification{99},
            Notification::WillUpdate, Notification::DidFailToInstall, Notification::DidRemovePlaceholder,
            Notification::WillUninstall, Notification::DidFailToUninstall, Notification::DidUninstall});
}

TEST(Observers, HearInASandboxUnlessItForbidsTheService) {
  const RunningDevice device({appWithPlugin("Notes")});
  const auto body = [](bool hearsDaemon) {
    const auto fromDaemon = RecordingObserver::add(Callback::WillUninstall);
    const auto posted = RecordingObserver::add(Callback::PluginsWillUninstall);
    parent().signal();
    EXPECT_EQ(posted->next(), "PluginsWillUninstall com.example.notes.share");
    // The bool is compared as a number: one line is expected where the daemon can be heard, none
    // where it can't. Zero would be true at once, so the posted callback is awaited first, to give
    // a wrong delivery time to arrive.
    EXPECT_TRUE(eventually([&] { return fromDaemon->untaken().size() == hearsDaemon; }));
  };
  ChildProcess allowed(sandboxed(), body, true);
  ChildProcess forbidden({.profile = Profile{.sandbox = Sandbox{.deniedServices = {"*.parlon"}}}}, body, false);
  // Both children must have their observers in place before the single announcement that serves
  // them both.
  ASSERT_TRUE(allowed.wait() && forbidden.wait());
  // The last argument has the plugins announced as well. Without it neither child would get the
  // callback it waits for first.
  announce({Notification::WillUninstall}, {kNotes}, true);
}

TEST(Observers, AreSparedWhatIsHiddenProhibitedOrAlreadyGone) {
  const RunningDevice device({app("Notes"), app("Lost"), app("Helper").set("QDApplicationLaunchProhibited", true)});
  RunningDevice::install(app("Secret"), "Hidden");
  const auto ordinary = RecordingObserver::add(Callback::DidInstall | Callback::WillUninstall);
  const auto curious = RecordingObserver::add(Callback::DidInstall, /*seesLaunchProhibited=*/true);
  // The files go but the application was registered before that, so the announcement below names
  // one that is already gone from the disk.
  ASSERT_OK(removeTree(device.bundle("com.example.lost").path));

  announce({Notification::DidInstall}, {"com.example.helper"});
  announce({Notification::DidInstall}, {"com.example.lost"});
  // One list mixes all three kinds. Secret is hidden and Helper is launch-prohibited, so Notes
  // alone is left for the ordinary observer.
  announce({Notification::WillUninstall}, {"com.example.secret", "com.example.helper", kNotes});
  EXPECT_EQ(ordinary->next(), "WillUninstall com.example.notes");
  // The ordinary observer's first line came from the third announcement, so it heard neither
  // DidInstall. The curious one hears of Helper by name, and for Lost gets the callback with no
  // application in it.
  EXPECT_THAT(curious->untaken(), testing::ElementsAre("DidInstall com.example.helper", "DidInstall"));
}

TEST(Observers, HearOfAnApplicationsPlugins) {
  const RunningDevice device({appWithPlugin("Notes")});
  const auto observer = RecordingObserver::add(kPluginCallbacks);
  // Sent without plugins, this must bring no callback. If it did, PluginsWillUninstall would come
  // before the PluginsDidInstall expected first.
  announce({Notification::WillUninstall});
  announce({Notification::DidInstall, Notification::WillUninstall, Notification::DidUninstall}, {kNotes}, true);
  for (const char* callback : {"PluginsDidInstall", "PluginsWillUninstall", "PluginsDidUninstall"})
    EXPECT_EQ(observer->next(), format("%@ com.example.notes.share", callback));
}

TEST(Observers, GoOnHearingAfterTheDaemonRestarts) {
  RunningDevice device({app("Notes")});
  const auto observer = RecordingObserver::add(Callback::InstallsArePrioritized | Callback::WillUninstall);
  EXPECT_EQ(observer->next(), "Active, inactive");
  for (const bool crashes : {false, true}) {
    // In the second round the daemon is killed before the restart, so the observer must get over
    // an abrupt end as well as an ordinary restart.
    if (crashes) device.qdd().kill();
    device.restartRegistry();
    // Hearing this again shows that the observer is known to the new daemon. It must be awaited
    // before announcing, or the announcement could get there first.
    EXPECT_EQ(observer->next(), "Active, inactive");
    announce({Notification::WillUninstall});
    EXPECT_EQ(observer->next(), "WillUninstall com.example.notes");
  }
}

TEST(Observers, OneAddedRightAfterTheLastWasRemovedHearsEverything) {
  const RunningDevice device({appWithPlugin("Notes")});
  const ObserverCallbacks callbacks = Callback::WillUninstall | Callback::PluginsWillUninstall;
  std::shared_ptr<RecordingObserver> removed;
  // The adding and removing is repeated because its outcome may depend on timing, and one round
  // could pass by luck.
  for (int round = 0; round < 20; ++round) {
    removed = RecordingObserver::add(callbacks);
    QDApplicationWorkspace::defaultWorkspace().removeObserver(removed);
  }
  const auto observer = RecordingObserver::add(callbacks);
  // The returned pointer is dropped at once. That must not disturb the observer added just before
  // it with the same callbacks.
  RecordingObserver::add(callbacks);  // Nobody keeps this one.

  announce({Notification::WillUninstall}, {kNotes}, true);
  // The two callbacks come by different routes, one from the daemon and one posted, so their order
  // is not fixed and the comparison ignores it.
  EXPECT_THAT(
      Strings({observer->next(), observer->next()}),
      testing::UnorderedElementsAre("WillUninstall com.example.notes", "PluginsWillUninstall com.example.notes.share"));
  // The variable still holds the observer of the last round, which was removed before the
  // announcement and so must have heard nothing.
  EXPECT_THAT(removed->untaken(), testing::IsEmpty());
}

TEST(Observers, HearOnlyWhatIsSoundInAPostedNotification) {
  const RunningDevice device({app("Notes").placeholder(), app("Mail")});
  const auto observer =
      RecordingObserver::add(kPluginCallbacks | Callback::InstallsDidPause | Callback::StateDidChange);
  // Lacks the bundle path, which makes it unfit even under a proper UUID key. The copy below adds
  // the path and is otherwise the same.
  const Dictionary pathless{{"RBBundleIdentifier", "gone"}, {"HYExtensionIdentifier", "x"}, {"RBBundleVersion", "1"}};
  Dictionary whole = pathless;
  whole.set("_QDBundlePath", "/gone.appex");
  const auto uuid = [] { return UUID::random().string(); };

  // The first four posts must bring no callback: no user info, a string in place of the list, a
  // registration of a plugin that is not on this device, and an empty dictionary. Since next()
  // reads in order, a callback from one of them would displace an expected line.
  postDistributedNotification(kInstallsPausedNotification);
  postDistributedNotification(kInstallsPausedNotification, Dictionary{{kApplicationProxiesListKey, kNotes}});
  postDistributedNotification(kPluginsRegisteredNotification, Dictionary{{uuid(), whole}, {"no UUID", whole}});
  postDistributedNotification(kApplicationStateChangedNotification, Dictionary{});
  // A bad element does not spoil the list: the number is passed over and Notes is still reported.
  postDistributedNotification(kInstallsPausedNotification, Dictionary{{kApplicationProxiesListKey, Array{4, kNotes}}});
  // One of the four entries is sound. The others fail on a value that is no dictionary, a missing
  // path and a key that is no UUID.
  postDistributedNotification(kPluginsUnregisteredNotification,
                              Dictionary{{uuid(), 4}, {uuid(), pathless}, {"no UUID", whole}, {uuid(), whole}});
  postDistributedNotification(kApplicationStateChangedNotification, Dictionary{{"com.example.mail", 1}});
  EXPECT_EQ(observer->next(), "InstallsDidPause com.example.notes");
  EXPECT_EQ(observer->next(), "PluginsDidUninstall gone");
  EXPECT_EQ(observer->next(), "StateDidChange com.example.mail");
}

TEST(Observers, HearTheInstallControlsThatTheProgressServicePosts) {
  const RunningDevice device({app("Notes")});
  const auto observer = RecordingObserver::add(Callback::InstallsDidPause | Callback::InstallsDidResume |
                                               Callback::InstallsDidCancel | Callback::InstallsDidPrioritize);
  const auto notes = QDApplicationProxy::applicationProxyForIdentifier(kNotes);
  // The service is called in this very process, and the observer hears its posts there too. The
  // callbacks must come in the order of posting, so the two lists have to be kept in step.
  for (const std::string_view name : {kInstallsPausedNotification, kInstallsResumedNotification,
                                      kInstallsPrioritizedNotification, kInstallsCancelledNotification})
    _QDInstallProgressService::sharedInstance().sendAppControlsNotificationForApp(*notes, name);
  for (const char* callback : {"InstallsDidPause", "InstallsDidResume", "InstallsDidPrioritize", "InstallsDidCancel"})
    EXPECT_EQ(observer->next(), format("%@ %@", callback, kNotes));
}

TEST(Observers, TheBaseClassKeepsItsIdentityWhenCoded) {
  const QDApplicationWorkspaceObserver observer;
  // Two new observers must differ, or the equality after coding would prove nothing.
  EXPECT_NE(observer.uuid(), QDApplicationWorkspaceObserver().uuid());
  EXPECT_EQ(must(roundTrip(observer)).uuid(), observer.uuid());
}

}  // namespace
}  // namespace quodra::test
