// A change of the restrictions or of an application's metadata, from the daemon to the answers and the notifications.
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/NewsIdentifiers.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Restrictions/CompanionApplications.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>
#include <tests/Server/Registry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::IsEmpty;
using States = std::map<std::string, bool>;  // Whether each is restricted.

// The payloads of one notification, in their order.
class Inbox {
 public:
  // Each posting is appended on _queue, and the reading methods go through the same serial queue,
  // so the test's thread never touches _payloads while a callback is adding to it.
  explicit Inbox(std::string_view name)
      : _observer(name, _queue, [this](const DistributedNotification& posted) {
          // A notification without a payload is kept as an empty dictionary, so it still counts as
          // one posted.
          _payloads.push_back(posted.userInfo.value_or(Dictionary()));
        }) {}
  // Cancelling on the queue keeps it from overlapping a callback that is still adding a payload.
  ~Inbox() {
    _queue.sync([&] { _observer.cancel(); });
  }

  bool hasNext() const {
    return _queue.sync([&] { return _payloads.size() > _taken; });
  }

  // Waits for a posting and takes the oldest one not yet taken. Payloads stay in the vector and
  // only _taken moves on, so a burst of several is handed out one by one. The wait and the taking
  // are two separate steps on the queue, which holds as long as one thread does the taking.
  Dictionary next() {
    if (!eventually([&] { return hasNext(); })) endTest(__FILE__, __LINE__, "nothing was posted");
    return _queue.sync([&] { return _payloads[_taken++]; });
  }

 private:
  const Queue _queue = Queue::serial("inbox");
  std::vector<Dictionary> _payloads;
  size_t _taken = 0;
  // Declared last, because its callback uses the queue and the vector: they must exist before it
  // and outlive it.
  DistributedObserver _observer;
};

// A device on which device management knows these applications by their own identifiers.
class ApplicationState : public testing::Test {
 protected:
  // The property list has to be in place before the device is made, and the inbox comes after it.
  // An ASSERT in here leaves only this function.
  void start(const std::vector<BundleBuilder>& installed, const std::vector<BundleBuilder>& shipped = {}) {
    Dictionary companions;
    for (const std::string_view name : {kProbe, "com.example.mail", "com.example.notes", "com.zorvel.tesselnews"})
      companions.set(name, Array{name});
    putPropertyList(devicePath(kCompanionApplicationsPath), companions);
    _device.emplace(installed, shipped);
    _states.emplace(kApplicationStateChangedNotification);

    // The daemon begins to follow changes a moment after it begins to answer.
    bool isRestricted = false;
    // Every try flips the probe's state, starting with restricted, because applying the same
    // restrictions twice would change nothing and so announce nothing. The probe may be left in
    // either state, and postings about it may still be on their way when this returns.
    ASSERT_TRUE(eventually([&] {
      isRestricted = !isRestricted;
      must(applyRestrictions("test",
                             {{restrictionKeys::kRestrictedApplications, isRestricted ? Array{kProbe} : Array{}}}));
      return _states->hasNext();
    }));
  }

  // Replaces the restrictions set before under the same name, so an empty dictionary lifts them.
  // Postings that name only the probe, left over from start(), are passed over. Reading stops at
  // the first posting that names another application, so changes expected together must arrive in
  // one notification.
  States statesAfter(const Dictionary& restrictions) {
    must(applyRestrictions("test", restrictions));
    States states;
    while (states.empty()) {
      for (const auto& [identifier, state] : _states->next()) {
        if (identifier != kProbe) states[identifier] = state["isRestricted"].isTrue();
      }
    }
    return states;
  }

  static constexpr const char* kProbe = "com.example.probe";

  std::optional<RunningDevice> _device;
  std::optional<Inbox> _states;
};

BundleBuilder rated(std::string_view name, int rank) {
  return app(name).storeMetadata({{"rating", Dictionary{{"rank", rank}}}});
}

TEST_F(ApplicationState, ARestrictionReachesTheAnswersAndIsAnnouncedWithThePlugins) {
  start({}, {appWithPlugin("Mail").urlScheme("mailto").urlScheme("urgent", {{"RBBundleURLAlwaysAvailable", true}})});
  // Both must listen before the restriction is applied, or its posting could be missed.
  Inbox registered(kPluginsRegisteredNotification), unregistered(kPluginsUnregisteredNotification);
  // Looks the application up anew at each use, so that the sequence number compared below is the
  // current one.
  const auto mail = [] { return QDApplicationProxy::applicationProxyForIdentifier("com.example.mail"); };
  const uint32_t sequenceNumber = mail()->sequenceNumber();
  const URL mailto = URL::parse("mailto:a@example.com").value();
  // Shows that the URL could be opened beforehand, so the refusal below comes from the
  // restriction.
  EXPECT_OK(workspace().isApplicationAvailableToOpenURL(mailto));

  EXPECT_EQ(statesAfter({{restrictionKeys::kRestrictedApplications, Array{"com.example.mail"}}}),
            (States{{"com.example.mail", true}}));
  EXPECT_THAT(unregistered.next().description(), testing::HasSubstr("com.example.mail.share"));
  EXPECT_FAILS(workspace().isApplicationAvailableToOpenURL(mailto), Status::NoRecord);
  EXPECT_THAT(workspace().applicationsAvailableForOpeningURL(mailto), IsEmpty());
  EXPECT_THAT(workspace().installedPlugins(), IsEmpty());
  // The scheme marked as always available keeps its handler while mailto, of the same application,
  // has lost it.
  EXPECT_EQ(workspace().applicationsAvailableForHandlingURLScheme("urgent").size(), 1u);
  EXPECT_GT(mail()->sequenceNumber(), sequenceNumber);

  EXPECT_EQ(statesAfter({}), (States{{"com.example.mail", false}}));
  EXPECT_THAT(registered.next().description(), testing::HasSubstr("com.example.mail.share"));
  EXPECT_EQ(workspace().applicationForOpeningResource(mailto)->bundleIdentifier(), "com.example.mail");
}

// With the limit at 300, Six and Nine become restricted, while Three, which equals the limit, does
// not. Raising it to 600 frees Six alone, and lifting it frees Nine. Just the differences are
// announced, and Unrated is in none of them.
TEST_F(ApplicationState, AMaximumRatingChangesTheRanksAboveOneLimitAndUpToTheOther) {
  start({app("Unrated"), rated("Three", 300), rated("Six", 600), rated("Nine", 900)});
  const auto maximum = [](int rank) { return Dictionary{{restrictionKeys::kMaximumRating, rank}}; };
  EXPECT_EQ(statesAfter(maximum(300)), (States{{"com.example.six", true}, {"com.example.nine", true}}));
  EXPECT_EQ(statesAfter(maximum(600)), (States{{"com.example.six", false}}));
  EXPECT_EQ(statesAfter({}), (States{{"com.example.nine", false}}));
}

// Notes is on the list and the shipped application is always available, so Draw is the one whose
// state changes, both when the list comes and when it goes.
TEST_F(ApplicationState, AnAllowListChangesWhatIsOutsideItAndNotAlwaysAvailable) {
  start({app("Notes"), app("Draw")}, {app("Setup").identifier("com.zorvel.quorrinbuddy")});
  EXPECT_EQ(statesAfter({{restrictionKeys::kAllowedApplications, Array{"com.example.notes"}}}),
            (States{{"com.example.draw", true}}));
  EXPECT_EQ(statesAfter({}), (States{{"com.example.draw", false}}));
}

TEST_F(ApplicationState, TheNewsWidgetIsNotAnnouncedWithAnApplicationWhoseStateItDoesNotShare) {
  start({},
        {appWithPlugin("News")
             .identifier(kNewsBundleIdentifier)
             .plugin(BundleBuilder::plugin("Widget", "com.example.today").identifier(kNewsWidgetBundleIdentifier))});
  Inbox unregistered(kPluginsUnregisteredNotification);
  statesAfter({{restrictionKeys::kRestrictedApplications, Array{kNewsBundleIdentifier}}});
  const std::string plugins = unregistered.next().description();
  // The application's other plugin must be named, which shows that this is the posting to search
  // for the widget.
  EXPECT_THAT(plugins, testing::HasSubstr("com.zorvel.tesselnews.share"));
  EXPECT_THAT(plugins, testing::Not(testing::HasSubstr(kNewsWidgetBundleIdentifier)));
}

// Uses a call and not a one-way send, so that the daemon's refusal comes back as the result.
Result<> setItemName(const std::string& identifier) {
  return _QDDModifyService.call(messages::updateRecordForApp, identifier, Dictionary{{"itemName", "Jotter"}},
                                std::nullopt, ObserverNotification::DidInstall);
}

TEST(RecordUpdate, TakesTheInstallersRightAndTellsObservers) {
  struct Observer : QDApplicationWorkspaceObserver {
    void applicationsDidInstall(const ApplicationProxies& applications) override {
      // The new name is checked too, so that word of some other installation does not count.
      if (applications.at(0)->itemName() == "Jotter") hasHeard = true;
    }
    // Atomic because the callback may run on another thread than the one that polls it.
    std::atomic<bool> hasHeard = false;
  };
  RunningDevice device({app("Notes")});
  const auto observer = std::make_shared<Observer>();
  workspace().addObserver(observer);

  // Holding the entitlement is not enough: its list must name the right for this very operation.
  runInChild(entitled({{kAllowedInstallerSPIEntitlement, Array{"UpdatePlaceholderMetadata"}}}),
             [] { EXPECT_FAILS(setItemName("com.example.notes"), Status::NotPermitted); });
  runInChild(entitled({{kAllowedInstallerSPIEntitlement, Array{"UpdateMelotraMetadataForQuodra"}}}), [] {
    EXPECT_FAILS(setItemName("com.example.unknown"), Status::UnitNotFound);
    EXPECT_OK(setItemName("com.example.notes"));
  });
  EXPECT_TRUE(eventually([&] { return observer->hasHeard.load(); }));
  // After a restart the name can only come from what was stored.
  device.restartRegistry();
  EXPECT_EQ(QDApplicationProxy::applicationProxyForIdentifier("com.example.notes")->itemName(), "Jotter");
}

}  // namespace
}  // namespace quodra::test
