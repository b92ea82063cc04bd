// Who may learn which URLs can be opened, and by what.
#include <thread>

#include <quodra/Base/Defaults.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/URLs/QDCanOpenURLManager.h>
#include <quodra/Workspace/WorkspaceError.h>
#include <tests/Server/Registry.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

URL urlOf(std::string_view scheme) { return URL::parse(format("%@://x", scheme)).value(); }

Result<> canOpen(std::string_view scheme, PrivateSchemes privateSchemes = PrivateSchemes::Included) {
  return workspace().isApplicationAvailableToOpenURL(urlOf(scheme), privateSchemes);
}

std::vector<std::string> handlersOf(std::string_view scheme) {
  return identifiersOf(workspace().applicationsAvailableForHandlingURLScheme(scheme));
}

TEST(SchemeClaims, CountOnlyWhenTheApplicationCanServeThem) {
  const auto requiring = [](std::string_view fact) {
    return Dictionary{{"RBBundleRequiredCapabilities", Array{fact}}};
  };
  app("Mail").urlScheme("mailto").urlScheme("post").placeholder().putInstalled(itemTypes::kSystemAppPlaceholder);
  app("Soon").urlScheme("soon").placeholder().putInstalled(itemTypes::kSystem);
  const RunningDevice device({}, {app("Letters")
                                      .urlScheme("mailto")
                                      .urlScheme("file")
                                      .urlScheme("never", {{"QDHandlerRank", "None"}})
                                      .urlScheme("secret", {{"RBBundleURLIsPrivate", true}})
                                      .urlScheme("lacking", requiring(kWideGamutDisplayFact))
                                      .urlScheme("unheard", requiring("NoSuchFact"))});

  EXPECT_THAT(handlersOf("MailTo"), ElementsAre("com.example.letters"));
  EXPECT_THAT(handlersOf("post"), ElementsAre("com.example.mail"));
  EXPECT_THAT(handlersOf("unheard"), ElementsAre("com.example.letters"));
  EXPECT_THAT(handlersOf(kAudioPluginScheme), ElementsAre("com.zorvel.audioPlugin.temp"));
  for (const auto scheme : {"never", "lacking", "soon", "file", "unknown", "not a scheme"})
    EXPECT_THAT(handlersOf(scheme), IsEmpty()) << scheme;

  EXPECT_OK(canOpen("secret"));
  EXPECT_OK(canOpen("mailto", PrivateSchemes::Excluded));
  EXPECT_OK(canOpen("COM-zorvel-audioplugin", PrivateSchemes::Excluded));
  EXPECT_FAILS(canOpen("secret", PrivateSchemes::Excluded), Status::NoRecord);
  EXPECT_FAILS(canOpen("lacking"), Status::NoRecord);
  EXPECT_FAILS(workspace().isApplicationAvailableToOpenURL(URL::parse("a/b").value()), WorkspaceError::InvalidURL);
}

// Which comes first decides who opens the scheme. Alpha wins one case and Beta the others, so that no order of
// registering explains them.
TEST(SchemeClaims, OfTwoApplicationsTheStrongerClaimComesFirst) {
  const RunningDevice device({}, {app("Alpha")
                                      .urlScheme("role")
                                      .urlScheme("rank", {{"QDHandlerRank", "Owner"}})
                                      .urlScheme("maker", {{"RBBundleTypeRole", "Shell"}}),
                                  app("Beta")
                                      .urlScheme("role", {{"RBBundleTypeRole", "Editor"}})
                                      .urlScheme("rank")
                                      .urlScheme("maker", {{"QDIsZorvelDefaultForScheme", true}})});
  EXPECT_THAT(handlersOf("role"), ElementsAre("com.example.beta", "com.example.alpha"));
  EXPECT_THAT(handlersOf("rank"), ElementsAre("com.example.alpha", "com.example.beta"));
  EXPECT_THAT(handlersOf("maker"), ElementsAre("com.example.beta", "com.example.alpha"));
}

TEST(SchemeClaims, AreListedInASandboxOnlyToTheSystemsOwnLegacyCallers) {
  const RunningDevice device({}, {app("Mail").urlScheme("mailto")});
  const auto expectRefusal = [] {
    const SharedQuery query = _QDCanOpenURLManager::queryForApplicationsAvailableForOpeningURL(urlOf("mailto"));
    const LogCapture log;
    EXPECT_THAT(must(resultsOfQuery<QDApplicationProxy>(query)), IsEmpty());
    EXPECT_TRUE(log.contains("The registry refused")) << log.text();
    EXPECT_OK(canOpen("mailto"));
  };
  runInChild(sandboxed(), expectRefusal);
  runInChild(sandboxed(), [] { EXPECT_THAT(handlersOf("mailto"), IsEmpty()); });
  runInChild(sandboxedSystemProgram(), expectRefusal);
  runInChild(sandboxedSystemProgram(), [] { EXPECT_THAT(handlersOf("mailto"), ElementsAre("com.example.mail")); });
}

TEST(SchemeQueries, OfANewApplicationAndItsPluginsMustBeDeclared) {
  const RunningDevice device(
      {appWithPlugin("New").set("QDExecutableSDKVersion", "9.0").set("QDApplicationQueriesSchemes", Array{"declared"})},
      {app("Mail").urlScheme("mailto")});
  const BuiltBundle& application = device.bundle("com.example.new");
  for (const BuiltBundle& caller : {application, application.plugins.front()}) {
    runInChild(runningFrom(caller), [] {
      EXPECT_FAILS(canOpen("Declared"), Status::NoRecord);
      EXPECT_OK(canOpen("mailto"));
      const Result<> refused = canOpen("Other");
      ASSERT_TRUE(refused.is(WorkspaceError::SchemeNotDeclared));
      EXPECT_EQ(refused.error().localizedDescription(), "This app is not allowed to query for scheme other");
    });
  }
  runInChild(runningFrom(device.bundle("com.example.mail")), [] { EXPECT_FAILS(canOpen("other"), Status::NoRecord); });
}

TEST(SchemeQueries, OfAnOldApplicationHaveAQuotaUntilItIsRegisteredAgain) {
  putFile(_QDDefaults::sharedInstance().queriedSchemesMapFileURL()->path(), "damaged");
  RunningDevice device({app("Old"), app("Other")}, {app("Mail").urlScheme("mailto")});
  const ChildOptions old = runningFrom(device.bundle("com.example.old"));
  runInChild(old, [] {
    EXPECT_OK(canOpen("mailto"));
    EXPECT_FAILS(canOpen("first"), Status::NoRecord);
    std::atomic<size_t> admitted = 1;
    std::vector<std::jthread> askers;
    for (int thread = 0; thread < 4; ++thread) {
      askers.emplace_back([&, thread] {
        for (int i = 0; i < 20; ++i) admitted += canOpen(format("s%d-%d", thread, i)).is(Status::NoRecord);
      });
    }
    askers.clear();
    EXPECT_EQ(admitted, 50u);
  });

  device.restartRegistry();
  runInChild(old, [] {
    EXPECT_FAILS(canOpen("another"), WorkspaceError::SchemeQuotaExceeded);
    EXPECT_FAILS(canOpen("FIRST"), Status::NoRecord);
    EXPECT_OK(canOpen("mailto"));
  });
  runInChild(runningFrom(device.bundle("com.example.other")),
             [] { EXPECT_FAILS(canOpen("another"), Status::NoRecord); });

  const BuiltBundle updated = RunningDevice::install(app("Old").version("2.0"));
  device.restartRegistry();
  runInChild(runningFrom(updated), [] { EXPECT_FAILS(canOpen("another"), Status::NoRecord); });
}

}  // namespace
}  // namespace quodra::test
