/*
 * Tests how the restrictions of several clients are merged into one answer, and how a change
 * reaches those who ask or listen. Each test imposes dictionaries under client names and questions
 * the shared manager. Later tests make the change from a child process or during seeding, with a
 * daemon running, and check that no stale answer survives. The last one also checks that a
 * listener hears of a change only once the manager's answers reflect it.
 */
#include <array>
#include <atomic>
#include <thread>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/NewsIdentifiers.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Queues/Semaphore.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/LocalRegistry.h>

namespace quodra::test {
namespace {

using namespace restrictionKeys;

// Restrictions are written with the phone's identifiers, and the manager answers with the watch's;
// these pairs are the two sides of that translation.
constexpr std::string_view kPhoneMail = "com.example.phone.mail";
constexpr std::string_view kPhoneMaps = "com.example.phone.maps";
constexpr const char* kMail = "com.example.watch.mail";
constexpr const char* kMaps = "com.example.watch.maps";

QDApplicationRestrictionsManager& manager() { return QDApplicationRestrictionsManager::sharedInstance(); }
// Replaces whatever the same client imposed before, while sets of other clients stay in force
// beside it.
void impose(const Dictionary& restrictions, std::string_view client = "parent") {
  must(applyRestrictions(client, restrictions));
}

using RestrictionsManager = LocalRegistry;

TEST_F(RestrictionsManager, ListsNameThePhonesApplicationsAndTheStrictestClientWins) {
  // The companion key ties org.example.chess on the phone to com.example.chess here, so the list
  // below can restrict it.
  install(BundleBuilder::application("Chess").set("BZCompanionAppBundleIdentifier", "org.example.chess"));
  impose({{kRestrictedApplications, Array{"com.example.phone.clock", "org.example.chess", "org.example.unknown", 7}},
          {kBlockedApplications, Array{kPhoneMail}},
          {kMaximumRating, 600}});
  // One phone identifier may stand for several applications: the clock yields stopwatch and timer.
  // The unknown identifier and the number 7 add nothing.
  EXPECT_EQ(manager().restrictedBundleIDs(),
            (IdentifierSet{"com.example.chess", "com.example.watch.stopwatch", "com.example.watch.timer"}));
  EXPECT_TRUE(manager().isApplicationRestricted("com.example.chess"));
  EXPECT_FALSE(manager().isApplicationRestricted("com.example.chess", BundleFlag::AlwaysAvailable));
  // Blocked applications have a list of their own and do not count as restricted.
  EXPECT_EQ(manager().blacklistedBundleID(), IdentifierSet{kMail});
  EXPECT_FALSE(manager().isApplicationRestricted(kMail));
  // With no client giving an allowed list the answer is nullopt, which differs from an empty list
  // that would allow nothing.
  EXPECT_EQ(manager().whitelistedBundleIDs(), std::nullopt);

  // Allowed lists are intersected: mail is in both, maps only in the school's. Of the ratings 600,
  // 300 and "none" the lowest number counts, so 300 passes and 301 does not; a text sets no limit.
  impose({{kAllowedApplications, Array{kPhoneMail, kPhoneMaps}}, {kMaximumRating, 300}}, "school");
  impose({{kAllowedApplications, Array{kPhoneMail}}, {kMaximumRating, "none"}}, "work");
  EXPECT_FALSE(manager().isApplicationRestricted(kMail));
  EXPECT_TRUE(manager().isApplicationRestricted(kMaps));
  EXPECT_TRUE(manager().isRatingAllowed(300));
  EXPECT_FALSE(manager().isRatingAllowed(301));
}

TEST_F(RestrictionsManager, FeaturesTakeTheirApplicationsWithThem) {
  // Reads in order: News restricted, its widget restricted, radio restricted, ad tracking enabled,
  // and the identifier to prompt with for the removed TV application.
  const auto answers = [] {
    return std::tuple(manager().isApplicationRestricted(kNewsBundleIdentifier),
                      manager().isAppExtensionRestricted(kNewsWidgetBundleIdentifier),
                      manager().isApplicationRestricted("com.zorvel.tesselradio"), manager().isAdTrackingEnabled(),
                      manager().identifierForRemovedAppPrompt("COM.zorvel.TV"));
  };
  EXPECT_EQ(answers(), std::tuple(false, false, false, false, "com.zorvel.tv"));
  EXPECT_TRUE(manager().isRatingAllowed(1000));

  impose({{kAllowNews, false}, {kAllowRadio, true}, {kAllowTV, false}, {kForceLimitedAdTracking, false}});
  // The explicit false for limited tracking turns tracking on, whereas with nothing imposed it was
  // off. Forbidding TV also changes the prompt's identifier to the videos application.
  EXPECT_EQ(answers(), std::tuple(true, false, false, true, "com.zorvel.videos"));
  // News is restricted only through its feature switch, so leaving features out of the check lifts
  // it.
  EXPECT_FALSE(manager().isApplicationRestrictedCheckingFeatures(kNewsBundleIdentifier, false));

  // One client's permission does not undo another's refusal: News stays restricted although "work"
  // allows it.
  impose({{kAllowNews, true}, {kAllowNewsWidget, false}, {kAllowRadio, false}, {kForceLimitedAdTracking, true}},
         "work");
  EXPECT_EQ(answers(), std::tuple(true, true, true, false, "com.zorvel.videos"));
}

TEST_F(RestrictionsManager, NoEditOfTheRemovedListIsLostUntilItIsCleaned) {
  const auto removed = [] { return EffectiveRestrictions::current()->removedSystemApplications(); };
  // Files the starting list under one of the manager's own identifiers; dereferencing begin()
  // needs that set to be non-empty.
  impose({{kRemovedSystemApplications, Array{kPhoneMail}}}, *manager().activeRestrictionIdentifiers().begin());
  {
    // The threads are joined where this block ends, so all four additions are finished before "b"
    // is taken out again.
    std::vector<std::jthread> installations;
    for (const char* identifier : {"a", "b", "c", "com.example.remote"}) {
      installations.emplace_back([=] { must(manager().setApplication(identifier, true)); });
    }
  }
  must(manager().setApplication("b", false));
  EXPECT_EQ(removed(), (IdentifierSet{"a", "c", "com.example.remote", kMail}));

  must(manager().cleanRemovedSystemApplicationsList());
  EXPECT_EQ(removed(), IdentifierSet{"com.example.remote"});
}

TEST_F(RestrictionsManager, AClientSeesAnotherProcesssChangeAtItsNextQuestion) {
  const Daemon platformd("platformd");
  // Asked before the change so that an answer kept in this process would show up as stale
  // afterwards.
  EXPECT_FALSE(manager().isApplicationRestricted(kMail));
  runInChild({}, [] { impose({{kRestrictedApplications, Array{kPhoneMail}}}); });
  EXPECT_TRUE(manager().isApplicationRestricted(kMail));
}

TEST_F(RestrictionsManager, ThreadsThatAskWhileAChangeArrivesSeeItAtTheirNextQuestion) {
  const Daemon platformd("platformd");
  std::atomic<bool> changed = false;
  std::array<bool, 4> seen{};
  {
    std::vector<std::jthread> askers;
    for (bool& restricted : seen) {
      // Keeps asking while the change arrives, but records only the question put after the flag is
      // set. Each thread writes its own element, so the array needs no lock.
      askers.emplace_back([&] {
        while (!changed) manager().isApplicationRestricted(kMail);
        restricted = manager().isApplicationRestricted(kMail);
      });
    }
    runInChild({}, [] { impose({{kRestrictedApplications, Array{kPhoneMail}}}); });
    // Set only after the child has imposed its restriction; set earlier, a last question could
    // rightly be answered with false.
    changed = true;
  }
  EXPECT_EQ(seen, (std::array{true, true, true, true}));
}

// Writes down each request, with what the manager answers at that moment.
class Announcements final : public ApplicationStateAnnouncer {
 public:
  // Only the latest request is kept, so each one has to be collected before the next change is
  // imposed.
  std::string next() {
    EXPECT_TRUE(_made.waitFor(Seconds(30)));
    return _last;
  }

 private:
  void sendApplicationStateChangedNotificationsFor(const IdentifierSet& identifiers) override {
    note("changed " + join(identifiers, " "));
  }
  void scanForApplicationStateChangesFromRank(std::optional<int64_t> from, std::optional<int64_t> to) override {
    note(format("rank %@ to %@", from, to));
  }
  void scanForApplicationStateChangesWithWhitelist(const IdentifierSet& allowed) override {
    note("outside " + join(allowed, " "));
  }
  // The text is stored before the signal, so the waiter reads it complete. The suffix records
  // whether mail is restricted at this very moment, which shows that the change was already in
  // force when announced.
  void note(const std::string& request) {
    _last = request + (manager().isApplicationRestricted(kMail) ? ", no mail" : "");
    _made.signal();
  }

  Semaphore _made;
  std::string _last;
};

TEST(RestrictionsInTheDaemon, OneKindOfChangeIsAnnouncedAndOnlyAfterItHasTakenEffect) {
  const Daemon platformd("platformd");
  _QDDefaults::sharedInstance().setServer(true);
  // Never destroyed, so the manager's announcer stays valid until the process ends.
  static auto& announcements = *new Announcements;

  // What was loaded during seeding is replaced when that is done.
  _QDDatabaseGetSeedingGroup()->enter();
  // Begins while the seeding group is held, and the restriction imposed next shows once the group
  // is left. That load is not announced: the first text collected belongs to the first step.
  manager().beginListeningForChanges(announcements);
  EXPECT_FALSE(manager().isApplicationRestricted(kMaps));
  impose({{kRestrictedApplications, Array{kPhoneMaps}}});
  _QDDatabaseGetSeedingGroup()->leave();
  ASSERT_TRUE(eventually([] { return manager().isApplicationRestricted(kMaps); }));

  // Each step replaces the one before. Going from maps to mail restricted changes both; a new
  // rating alone gives a range of ranks; a changed allowed list together with a rating gives one
  // scan outside that list. Adding mail to the list at the same rating names mail alone, and
  // dropping everything scans outside the last list.
  const std::pair<Dictionary, std::string> steps[] = {
      {{{kRestrictedApplications, Array{kPhoneMail}}}, format("changed %s %s, no mail", kMail, kMaps)},
      {{{kMaximumRating, 0}}, "rank (null) to 0"},
      {{{kAllowedApplications, Array{kPhoneMaps}}, {kMaximumRating, 300}}, format("outside %s, no mail", kMaps)},
      {{{kAllowedApplications, Array{kPhoneMaps, kPhoneMail}}, {kMaximumRating, 300}}, format("changed %s", kMail)},
      {{}, format("outside %s %s", kMail, kMaps)},
  };
  for (const auto& [restrictions, announcement] : steps) {
    impose(restrictions);
    EXPECT_EQ(announcements.next(), announcement);
  }
}

}  // namespace
}  // namespace quodra::test
