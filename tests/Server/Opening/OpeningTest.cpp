// Opening URLs, applications and documents, with the real daemons and applications that record how they were started.
#include <thread>

#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceManagement.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <quodra/Platform/Launcher/Launcher.h>
#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Server/Opening/DocumentHandover.h>
#include <quodra/Server/Opening/OpenOperation.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>
#include <quodra/Workspace/Opening/Messages.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>
#include <tests/Server/Opening/LaunchRecorder.h>
#include <tests/Support/ProcessFigures.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// Runs each test against a RunningDevice with the applications it needs installed, and opens
// things through workspace() as a client would. Where the test is about what arrives, the
// application is a recording one: launchOf waits for its n-th start, and the recorded options are
// compared with what the caller passed. Callers with other entitlements, sandboxes or users run in
// child processes, since these belong to a whole process. Records of one application accumulate
// within a test, so a later launch is asked for by its count.
URL url(std::string_view text) { return URL::parse(text).value(); }

// Answers a reference, so callers keep the launch in a variable of their own for as long as they
// use the result.
const Dictionary& payloadOptions(const Dictionary& launch) {
  return launch[QDOpenApplicationPayloadOptionsKey].entries();
}

TEST(Opening, AURLStartsTheApplicationThatClaimsItsSchemeWithTheURL) {
  const RunningDevice device({}, {recordingApp("Notes").urlScheme("notes")});
  // Three kinds of option go in: the referrer, an instruction to the opener itself, and an entry
  // unknown to it. Only the last may come out at the top level of the launch options.
  EXPECT_OK(workspace().openURL(
      url("notes://item/7?x=1"),
      Dictionary{{QDReferrerURLKey, "https://example.org/"}, {QDBlockUntilCompleteKey, true}, {"Extra", 3}}));
  const Dictionary launch = launchOf("Notes");
  EXPECT_EQ(launch[kLaunchOptionPayloadURL], Value("notes://item/7?x=1"));
  EXPECT_EQ(launch["Extra"], Value(3));
  // Notes lacks the entitlement for referrers, so it gets neither the key nor an annotation that
  // would carry it.
  for (const auto key : {QDReferrerURLKey, QDBlockUntilCompleteKey, kLaunchOptionPayloadAnnotation})
    EXPECT_FALSE(launch.contains(key)) << key;
  EXPECT_TRUE(launch.contains(QDOpenApplicationPayloadOptionsKey));

  // Once the application has ended, its options file is gone.
  EXPECT_TRUE(eventually([] { return must(listDirectory(devicePath("/var/run/Launcher"))).empty(); }));

  EXPECT_TRUE(workspace().openApplicationWithBundleID("com.example.notes"));
  // Asking for the second start matters: with a count of 1 the wait could end on the record of the
  // URL above, which does contain a payload URL.
  EXPECT_FALSE(launchOf("Notes", 2).contains(kLaunchOptionPayloadURL));
  EXPECT_FALSE(workspace().openApplicationWithBundleID("com.example.absent"));
}

TEST(Opening, TheReferrerReachesOnlyAnEntitledApplication) {
  const RunningDevice device(
      {}, {recordingApp("Notes").urlScheme("notes"),
           recordingApp("Entitled").urlScheme("told").entitlement(kQDReceiveReferrerURLEntitlement)});
  const Dictionary options{{QDReferrerURLKey, "https://example.org/"}};
  EXPECT_OK(workspace().openURL(url("notes://a"), options));
  EXPECT_OK(workspace().openURL(url("told://a"), options));
  EXPECT_FALSE(launchOf("Notes").contains(kLaunchOptionPayloadAnnotation));
  const Dictionary told = launchOf("Entitled");
  // The referrer is moved, not copied: the entitled application finds it inside the annotation,
  // and the next check shows that the top level stays free of it.
  EXPECT_EQ(told[kLaunchOptionPayloadAnnotation], Value(options));
  EXPECT_FALSE(told.contains(QDReferrerURLKey));
}

TEST(Opening, ACallerCannotSmuggleTheLaunchersKeysOrNameAnotherSource) {
  const RunningDevice device({}, {recordingApp("Notes").urlScheme("notes")});
  // Each entry imitates something that the launcher's side writes itself: the URL to open, the
  // actions, and the source application inside the payload options.
  const Dictionary options{{kLaunchOptionPayloadURL, "file:///etc/secret"},
                           {kLaunchOptionActions, Array{Dictionary{{"Kind", "Other"}}}},
                           {QDOpenApplicationPayloadOptionsKey, Dictionary{{kSourceApplicationPayloadKey, "com.x"}}}};
  EXPECT_OK(workspace().openURL(url("notes://a"), options));
  Dictionary launch = launchOf("Notes");
  EXPECT_EQ(launch[kLaunchOptionPayloadURL], Value("notes://a"));
  EXPECT_FALSE(launch.contains(kLaunchOptionActions));
  EXPECT_FALSE(payloadOptions(launch).contains(kSourceApplicationPayloadKey));

  // The same options again, now from a process entitled to name a source application. Only the
  // entitlement differs, so it alone decides whether "com.x" gets through.
  runInChild(
      entitled({{kQDCanSpecifySourceApplicationEntitlement, true}}),
      [](Dictionary options) { EXPECT_OK(workspace().openURL(url("notes://b"), options)); }, options);
  launch = launchOf("Notes", 2);
  EXPECT_EQ(payloadOptions(launch)[kSourceApplicationPayloadKey], Value("com.x"));
}

TEST(Opening, RefusesWhatTheCallerMayNotOpenAndWhatNothingOpens) {
  const std::string document = putFile("notes/todo.txt", "milk");
  // The restriction names org.example.chess, which Chess carries only as its companion identifier.
  // That is enough to make its scheme look unclaimed below.
  must(applyRestrictions("test", {{restrictionKeys::kRestrictedApplications, Array{"org.example.chess"}}}));
  const RunningDevice device(
      {recordingApp("Reader").documentType("Text", {"public.plain-text"})},
      {recordingApp("Notes").urlScheme("notes").urlScheme("secret", {{"RBBundleURLIsPrivate", true}}),
       recordingApp("Chess").urlScheme("chess").set("BZCompanionAppBundleIdentifier", "org.example.chess")});

  EXPECT_FAILS(workspace().openURL(url("nothing://x")), Status::NoRecord);
  // openURL answers for a private scheme just as for one that nobody claims, so the caller does
  // not learn that it exists. openSensitiveURL says openly that the right is missing.
  EXPECT_FAILS(workspace().openURL(url("secret://x")), Status::NoRecord);
  EXPECT_FAILS(workspace().openSensitiveURL(url("secret://x")), Errno::NotPermitted);
  EXPECT_FAILS(workspace().openSensitiveURL(url("search://com.example.notes")), Errno::NotPermitted);
  EXPECT_FAILS(workspace().openURL(url("relative/path")), Status::BadParameter);
  EXPECT_FAILS(workspace().openURL(url("chess://e4")), Status::NoRecord);

  // A sandbox that lets it ask about documents, but not read this one.
  runInChild(
      sandboxed({{"com.zorvel.private.tarrow.canmapqddatabase", true}}),
      [](std::string document) {
        // The operation is refused before any application starts; the check at the end finds no
        // record of Reader.
        const Result<> opened = workspace().operationToOpenResource({.resource = URL::file(document)})->run();
        EXPECT_FAILS(opened, Errno::NotPermitted);
      },
      document);

  // With the right and the option, both sensitive kinds open.
  runInChild(entitled({{kOpenSensitiveURLEntitlement, Array{"secret:", "search:"}}}), [] {
    EXPECT_OK(workspace().openSensitiveURL(url("secret://x")));
    EXPECT_OK(workspace().openSensitiveURL(url("search://com.example.notes")));
  });
  // The two sensitive URLs are the first starts of Notes in this test, so the second record
  // belongs to the search URL.
  EXPECT_THAT(launchOf("Notes", 2)[kLaunchOptionPayloadURL], Value("search://com.example.notes"));
  EXPECT_THAT(launchesOf("Chess"), IsEmpty());
  EXPECT_THAT(launchesOf("Reader"), IsEmpty());
}

// Keeps the outcomes of operations for later checks. One delegate may serve several operations, so
// its figures add up over a test and are compared with running totals.
struct CountingDelegate final : QDOpenResourceOperationDelegate {
  void openResourceOperationDidComplete(QDOpenResourceOperation&) override { ++completed; }
  void openResourceOperationDidFailWithError(QDOpenResourceOperation&, const Error& error) override {
    failures.push_back(error);
  }
  int completed = 0;
  std::vector<Error> failures;
};

TEST(Opening, ADocumentOfAFileProviderIsOpenedInPlace) {
  const std::string document = putFile("notes/todo.txt", "milk");
  const RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  // The two entries take different ways: the provider's key ends up in the payload options, while
  // "Page" becomes the annotation.
  const Dictionary userInfo{{QDFileProviderStringKey, "cloud"}, {"Page", 2}};
  const auto delegate = std::make_shared<CountingDelegate>();
  EXPECT_OK(workspace()
                .operationToOpenResource({.resource = URL::file(document),
                                          .applicationIdentifier = "com.example.reader",
                                          .userInfo = userInfo,
                                          .options = Dictionary{{QDReferrerURLKey, "https://example.org/"}}},
                                         delegate)
                ->run());
  EXPECT_EQ(delegate->completed, 1);
  const Dictionary launch = launchOf("Reader");
  // The payload is the original file at its resolved path, not a copy in the inbox. The provider's
  // key in the user info is what makes the difference from the next test.
  EXPECT_EQ(launch[kLaunchOptionPayloadURL], Value(URL::file(resolvedPath(document)).string()));
  EXPECT_EQ(payloadOptions(launch)[QDFileProviderStringKey], Value("cloud"));
  // The caller did not set this key, yet the application is told explicitly that opening in place
  // was not required.
  EXPECT_EQ(payloadOptions(launch)[QDRequireOpenInPlaceKey], Value(false));
  EXPECT_EQ(launch[kLaunchOptionDocumentOpen], Value(true));
  EXPECT_EQ(launch[kLaunchOptionPayloadAnnotation], Value(Dictionary{{"Page", 2}}));
  EXPECT_FALSE(launch.contains(QDReferrerURLKey));

  // A target that cannot open in place is refused when that is required.
  EXPECT_FAILS(workspace()
                   .operationToOpenResource(
                       {.resource = URL::file(document), .userInfo = Dictionary{{QDRequireOpenInPlaceKey, true}}})
                   ->run(),
               Errno::NotSupported);
  EXPECT_FAILS(
      workspace().operationToOpenResource({.resource = URL::file(scratchPath("notes/none.quux"))}, delegate)->run(),
      Status::NoRecord);
  // Only one failure is counted although two operations failed, because the one that required
  // opening in place was given no delegate.
  ASSERT_EQ(delegate->failures.size(), 1u);
  EXPECT_TRUE(delegate->failures[0].is(Status::NoRecord));
  EXPECT_EQ(delegate->completed, 1);
}

TEST(Opening, ADocumentIsCopiedIntoTheTargetsInboxAndTheCopyIsOpened) {
  const std::string document = putFile("notes/list.txt", "eggs");
  const RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  const auto delegate = std::make_shared<CountingDelegate>();
  EXPECT_OK(workspace()
                .operationToOpenResource(
                    {.resource = URL::file(document), .applicationIdentifier = "com.example.reader"}, delegate)
                ->run());
  EXPECT_EQ(delegate->completed, 1);

  const std::string inbox = _QDGetInboxURLForAppIdentifier("com.example.reader").value().path();
  // A missing or differently typed payload turns into an empty string, so the comparison below
  // fails with a readable message.
  const std::string copy = launchOf("Reader")[kLaunchOptionPayloadURL].copyString().value_or("");
  EXPECT_EQ(copy, URL::file(inbox + "/list.txt").string());
  EXPECT_EQ(contentsOf(inbox + "/list.txt"), "eggs");
  EXPECT_EQ(contentsOf(document), "eggs") << "a copy leaves the document where it was";

  // A second copy of the same name takes another, and the first stays as it was.
  putFile("notes/list.txt", "flour");
  // The source now says "flour" while the inbox still holds "eggs" under the same name, so
  // overwriting the earlier copy would show in its contents.
  EXPECT_OK(
      workspace()
          .operationToOpenResource({.resource = URL::file(document), .applicationIdentifier = "com.example.reader"})
          ->run());
  EXPECT_EQ(contentsOf(inbox + "/list.txt"), "eggs");
  EXPECT_THAT(must(listDirectory(inbox)), SizeIs(2));
}

// The owner's application would read a path that another user handed over with its own rights, after she may have put
// a link to the owner's files there. Her document reaches it only as a copy made as her.
TEST(Opening, AnotherUsersDocumentReachesTheApplicationOnlyAsACopy) {
  SKIP_UNLESS_ROOT();
  // Mode 0600 keeps the other user from reading the file herself, so its text could reach the
  // inbox only through a process with the owner's rights.
  const std::string secret = putFile("owner/secret.txt", "the owner's", 0600);
  const RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  runInChild(
      asUser(),
      [](std::string secret) {
        // Her own folder is all that she may open from.
        const std::string document = putFile(must(userDirectory()) + "/note.txt", "hers");
        // Used twice with the same path and options: first for her real file, then after a link to
        // the secret has taken its place. Only what lies at the path changes.
        const auto open = [&] {
          return workspace()
              .operationToOpenResource({.resource = URL::file(document),
                                        .applicationIdentifier = "com.example.reader",
                                        .userInfo = Dictionary{{QDFileProviderStringKey, "cloud"}}})
              ->run();
        };
        EXPECT_OK(open());
        must(removeFile(document));
        must(makeSymbolicLink(secret, document));
        EXPECT_FAILS(open(), Errno::NotPermitted);
      },
      secret);

  const std::string inbox = _QDGetInboxURLForAppIdentifier("com.example.reader").value().path();
  const Dictionary launch = launchOf("Reader");
  EXPECT_EQ(launch[kLaunchOptionPayloadURL], Value(URL::file(inbox + "/note.txt").string()));
  // She passed the provider's key, which opens the owner's documents in place, but it is dropped
  // for her and the payload is the copy.
  EXPECT_FALSE(payloadOptions(launch).contains(QDFileProviderStringKey));
  EXPECT_EQ(contentsOf(inbox + "/note.txt"), "hers");
  // One entry means that the refused second attempt left nothing in the inbox, not even a partial
  // copy.
  EXPECT_THAT(must(listDirectory(inbox)), SizeIs(1)) << "the owner's file was copied";

  // The owner's own documents of a provider still open in place.
  const std::string own = putFile("notes/own.txt", "mine");
  EXPECT_OK(workspace()
                .operationToOpenResource({.resource = URL::file(own),
                                          .applicationIdentifier = "com.example.reader",
                                          .userInfo = Dictionary{{QDFileProviderStringKey, "cloud"}}})
                ->run());
  EXPECT_EQ(launchOf("Reader", 2)[kLaunchOptionPayloadURL], Value(URL::file(resolvedPath(own)).string()));
}

// Opens a folder of pictures that holds a file of its own and a link to `target`.
Result<> openPictureFolder(const std::string& folder, const std::string& contents, const std::string& target) {
  // The regular file shows that the folder was copied at all; without it, a missing link could
  // simply mean that nothing had arrived.
  putFile(folder + "/own.png", contents);
  putLink(folder + "/picture.png", target);
  return workspace()
      .operationToOpenResource({.resource = URL::file(folder, true), .applicationIdentifier = "com.example.viewer"})
      ->run();
}

// Runs in the child as the other user, so userDirectory() is answered for her. The name also
// serves as the file's contents, which lets the test tell from the copy whose folder it came from.
constexpr auto openOwnPictureFolder = [](std::string name, std::string target) {
  EXPECT_OK(openPictureFolder(must(userDirectory()) + "/" + name, name, target));
};

// A document folder of hers may hold a link to a file of the owner's, which the application would follow with the
// owner's rights: the copy leaves it out. The owner's own links are hers to hand on.
TEST(Opening, NoLinkInsideAnotherUsersDocumentReachesTheApplication) {
  SKIP_UNLESS_ROOT();
  const std::string secret = putFile("owner/private.png", "the owner's", 0600);
  RunningDevice device({recordingApp("Viewer").documentType("Picture", {"public.png"})});
  const std::string inbox = _QDGetInboxURLForAppIdentifier("com.example.viewer").value().path();
  EXPECT_OK(openPictureFolder(scratchPath("notes/mine.png"), "mine", secret));
  // The owner's link arrives as a link with its target unchanged; it is not replaced by the
  // contents of the file.
  EXPECT_EQ(must(readSymbolicLink(inbox + "/mine.png/picture.png")), secret);
  // Counted after a first document has gone through, so that descriptors the daemons keep from
  // then on belong to the baseline and do not look like leftovers of the copies below.
  const size_t platformdDescriptors = figuresOf(device.platformd().processID()).descriptors;
  const size_t qddDescriptors = figuresOf(device.qdd().processID()).descriptors;

  runInChild(asUser(), openOwnPictureFolder, std::string("doc.png"), secret);
  EXPECT_EQ(contentsOf(inbox + "/doc.png/own.png"), "doc.png");
  EXPECT_FALSE(fileExists(inbox + "/doc.png/picture.png")) << "her link was handed on";
  // The copy lies in the owner's application and is the owner's.
  EXPECT_EQ(must(fileStatus(inbox + "/doc.png/own.png")).st_uid, ::geteuid());

  // A second foreign user shows that the copying is not tied to one particular user.
  runInChild(asUser(kOtherUser + 1), openOwnPictureFolder, std::string("theirs.png"), secret);
  EXPECT_EQ(contentsOf(inbox + "/theirs.png/own.png"), "theirs.png");
  // Polled, because the daemons may close their descriptors shortly after the caller has its
  // answer.
  EXPECT_TRUE(
      eventually([&] { return figuresOf(device.platformd().processID()).descriptors <= platformdDescriptors; }));
  EXPECT_TRUE(eventually([&] { return figuresOf(device.qdd().processID()).descriptors <= qddDescriptors; }));
}

TEST(Opening, ASandboxedApplicationThatMayNotMapTheDatabaseOpensADocumentItMayRead) {
  const std::string document = putFile("notes/plan.txt", "tea");
  const RunningDevice device({recordingApp("Reader").documentType("Text", {"public.plain-text"})});
  // The sandbox grants reading of the notes folder and nothing more; in particular it lacks the
  // right to map the database.
  const ChildOptions mayReadNotes{.profile = Profile{.sandbox = Sandbox{.readablePaths = {scratchPath("notes")}}}};
  runInChild(
      mayReadNotes,
      [](std::string document) {
        // No application is named here, so one has to be chosen for a sandboxed caller that cannot
        // look it up itself. The second call names Reader, and both must work.
        EXPECT_OK(workspace().operationToOpenResource({.resource = URL::file(document)})->run());
        EXPECT_OK(workspace()
                      .operationToOpenResource(
                          {.resource = URL::file(document), .applicationIdentifier = "com.example.reader"})
                      ->run());
        // It still may not ask the registry itself.
        const auto asked = QDDocumentProxy::documentProxyForURL(URL::file(document))->applicationsAvailableForOpening();
        EXPECT_THAT(asked.value_or(QDDocumentProxy::Applications()), IsEmpty());
      },
      document);
  const std::string inbox = _QDGetInboxURLForAppIdentifier("com.example.reader").value().path();
  // Both calls copy the same document: the first becomes plan.txt, and the second finds that name
  // taken and becomes plan-2.txt, which is the payload of the second start.
  EXPECT_EQ(launchOf("Reader", 2)[kLaunchOptionPayloadURL].copyString().value_or(""),
            URL::file(inbox + "/plan-2.txt").string());
  EXPECT_EQ(contentsOf(inbox + "/plan.txt"), "tea");
}

TEST(Opening, AnOldApplicationsSchemeQuotaCountsWhenItOpens) {
  RunningDevice device({app("Old")}, {recordingApp("Notes").urlScheme("notes")});
  // The child runs as the program of the old application, because the quota depends on who is
  // asking.
  runInChild(runningFrom(device.bundle("com.example.old")), [] {
    EXPECT_OK(workspace().openURL(url("notes://x")));
    // Each round asks for a new scheme: s0 to s49 are answered with NoRecord, s50 with something
    // else, and the loop stops with the count at 50.
    int unclaimed = 0;
    while (workspace().openURL(url(format("s%d://x", unclaimed))).is(Status::NoRecord)) ++unclaimed;
    EXPECT_EQ(unclaimed, 50);
    // Past the limit a further new scheme fails with the quota's own error instead of NoRecord, so
    // the caller can tell the two apart.
    EXPECT_FAILS(workspace().openURL(url("one-more://x")), WorkspaceError::SchemeQuotaExceeded);
    // The scheme "notes" was used before the limit was reached and goes on working after it.
    EXPECT_OK(workspace().openURL(url("notes://y")));
  });
}

TEST(Opening, ALauncherThatNeverAnswersFailsOnlyItsOwnCallerAfterTenSeconds) {
  const RunningDevice device({}, {app("Notes").urlScheme("notes")}, {}, "qdd-unanswering");
  // The call blocks until the time limit, so it has a thread of its own. Being declared after the
  // device, the thread is joined before the device is torn down, even when a check fails.
  std::jthread opener([] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FAILS(workspace().openURL(url("notes://x")), Errno::TimedOut);
    // The bound lies a second below the ten that the test is named for, and still rules out an
    // immediate failure.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  });
  // Meanwhile the daemon goes on serving, its writers too.
  runInChild(sandboxed(), [] {
    // A separate process asks while the opener waits, so an open that held up the whole daemon
    // would hold up these questions too.
    for (int i = 0; i < 5; ++i) EXPECT_OK(workspace().isApplicationAvailableToOpenURL(url("notes://x")));
  });
  // Registration changes the registry, so it shows that the pending open does not block writing
  // either.
  EXPECT_OK(workspace().registerApplication(device.bundle("com.example.notes").url()));
}

// Each launch on a connection of its own, closed once it is answered, while the bounded wait for the launcher runs on.
void launchOnFreshConnections(int launches) {
  // Counts failures so that the loop ends after three, instead of repeating the same message for
  // every remaining launch.
  int refused = 0;
  for (int launch = 0; launch < launches; ++launch) {
    const auto connection = Connection::toService(_QDDOpenService.serviceName());
    const Result<> opened =
        connection->call(messages::openApplicationWithIdentifier, std::optional<std::string>("com.example.notes"));
    if (!opened) {
      ++refused;
      ADD_FAILURE() << "launch " << launch << ": " << format("%@", opened.error());
      if (refused == 3) break;
    }
    connection->invalidate();
  }
  // The launches are done, but the process stays alive until the parent lets it go. The parent can
  // therefore measure the daemon while this client still exists, when its exit cannot yet have
  // released anything.
  parent().signal();
  parent().wait();
}

TEST(Opening, AnAnsweredLaunchHoldsNeitherItsConnectionNorTheCallersShare) {
  SKIP_UNLESS_ROOT();
  constexpr uid_t kThirdUser = kOtherUser + 1;
  RunningDevice device({}, {app("Notes")});
  // The first launch happens before the figures are taken, so whatever the daemon opens for it
  // once and keeps is part of the baseline.
  EXPECT_TRUE(workspace().openApplicationWithBundleID("com.example.notes"));
  const ProcessFigures before = figuresOf(device.qdd().processID());

  // Twice as many launches as one client may have connections. If an answered launch still held
  // its connection, the limit would be reached halfway and the later calls refused.
  ChildProcess launcher(asUser(), [] { launchOnFreshConnections(2 * kMaxConnectionsPerClient); });
  // Returns at the child's signal, after its last launch and before its exit.
  ASSERT_TRUE(launcher.wait());
  const ProcessFigures afterLaunches = figuresOf(device.qdd().processID());
  // Sixteen descriptors of slack allow for work still running down, yet stay far from one for each
  // launch if the limit per client is a large one.
  EXPECT_LE(afterLaunches.descriptors, before.descriptors + 16);
  // A third user and the owner launch while the first client is still alive, so its many launches
  // must not have used up what others need.
  runInChild(asUser(kThirdUser), [] { EXPECT_TRUE(workspace().openApplicationWithBundleID("com.example.notes")); });
  EXPECT_TRUE(workspace().openApplicationWithBundleID("com.example.notes"));
  launcher.join();
  // With the client gone the slack is dropped: the count has to come back to the baseline itself.
  EXPECT_TRUE(eventually([&] { return figuresOf(device.qdd().processID()).descriptors <= before.descriptors; }));
  // Printed on success too, so that a slow growth of the daemon can be noticed before a check
  // fails.
  std::printf("qdd before: %s\nright after the launches: %s\nafter: %s\n", before.description().c_str(),
              afterLaunches.description().c_str(), figuresOf(device.qdd().processID()).description().c_str());
}

}  // namespace
}  // namespace quodra::test
