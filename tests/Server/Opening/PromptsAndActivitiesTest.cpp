// The removed-application prompt and the continuation of user activities, with the real daemons.
#include <future>

#include <quodra/Platform/Alerts/Alert.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Server/Opening/RemovedAppPrompt.h>
#include <quodra/Workspace/Registration/InstallerItems.h>
#include <tests/Server/Opening/LaunchRecorder.h>

namespace quodra::test {
namespace {

// The alert program writes its arguments beside itself and answers with the number in "answer" there.
std::string putAlertProgram(int answer) {
  putFile(devicePath("/bin/answer"), std::to_string(answer));
  putPropertyList(devicePath(kDeviceSettingsPath), {{kAlertProgramSetting, "/bin/alert"}});
  // The arguments go to a temporary file that is then renamed, so a test polling for ".asked"
  // can't read it half written. The exit status is read from "answer" at each run, so calling
  // putAlertProgram again changes the reply.
  return putFile(devicePath("/bin/alert"),
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.asked\"\n"
                 "exit $(cat \"$(dirname \"$0\")/answer\")\n",
                 0755);
}

void putRemovedSystemApplication(std::string_view name) {
  const BuiltBundle stub = app(name).urlScheme(name).placeholder().putIn("Stubs", itemTypes::kSystemAppPlaceholder);
  must(registerApplicationWithDictionary(stub.item));
}

TEST(RemovedAppPrompt, OffersTheApplicationAndOpensTheStoreOnlyWhenTheUserAccepts) {
  const std::string alert = putAlertProgram(static_cast<int>(AlertResponse::Other));
  // The store is a recording application under the store's own identifier, so that opening the
  // store leaves a launch to inspect.
  const RunningDevice device({}, {recordingApp("Marketry").identifier(kStoreBundleIdentifier)});
  putRemovedSystemApplication("Gone");

  workspace()._QDFailedToOpenURL(URL::parse("gone://x"));
  ASSERT_TRUE(eventually([&] { return fileExists(alert + ".asked"); }));
  // The script prints one argument per line, so this text also fixes their order: header, message,
  // default button, then the second button.
  EXPECT_EQ(contentsOf(alert + ".asked"),
            "Restore “Gone”?\n“Gone” was removed from this device. You can get it again from the store.\n"
            "Show in Store\nCancel\n");
  must(removeFile(alert + ".asked"));

  putAlertProgram(static_cast<int>(AlertResponse::Default));
  // This time there is no URL, and the application is named by its identifier alone.
  workspace()._QDFailedToOpenURL(std::nullopt, "com.example.gone");
  EXPECT_EQ(launchOf("Marketry")[kLaunchOptionPayloadURL], Value("mlox-apps://?bundleIdentifier=com.example.gone"));
  // The count covers both prompts. A launch wrongly caused by the first one, which was answered
  // with Other, would make it two.
  EXPECT_THAT(launchesOf("Marketry"), testing::SizeIs(1));
}

TEST(RemovedAppPrompt, TextsComeFromTheStringsTableWithTheirOnePlaceholder) {
  // Just "%@" is replaced. The text is not treated as a printf format, so "%d%%" comes through
  // untouched.
  EXPECT_EQ(substitutePlaceholder("Restore “%@”? %d%%", "Mail"), "Restore “Mail”? %d%%");
  EXPECT_EQ(substitutePlaceholder("No name", "Mail"), "No name");
  // The space and the ampersand have to be escaped, because a bare "&" would end the identifier
  // and start another query item.
  EXPECT_EQ(storeURLForApplication("com.example.a b&c").string(),
            "mlox-apps://?bundleIdentifier=com.example.a%20b%26c");
}

TEST(Alerts, NeedAProgramAndTakeItsExitStatusAsTheAnswer) {
  // No alert program has been set in this test yet, and the failure comes from display itself,
  // before there is an alert to ask for a response.
  EXPECT_FAILS(Alert::display({.header = "h", .message = "m", .defaultButton = "OK"}), Errno::NotSupported);
  for (const AlertResponse answer : {AlertResponse::Default, AlertResponse::Alternate, AlertResponse::Other}) {
    putAlertProgram(static_cast<int>(answer));
    Alert shown = must(Alert::display({.header = "h", .message = "m", .defaultButton = "OK"}));
    EXPECT_EQ(must(shown.receiveResponse()), answer);
  }
  // A status that is no known answer does not stop the alert from being shown. The error appears
  // when the response is read.
  putAlertProgram(9);
  EXPECT_FAILS(must(Alert::display({.header = "h", .message = "m", .defaultButton = "OK"})).receiveResponse(),
               Errno::IO);
}

// Every call makes a new random UUID, so a test that compares activities must hold on to the one
// it made.
UserActivity activity() {
  return UserActivity(UUID::random(), "com.example.reading", UserActivity::Underlying{"TEAM", "com.example.reading"},
                      {{"page", 4}});
}

// The handler runs on another thread.
Result<> openActivity(const UserActivity& activity, std::shared_ptr<QDApplicationProxy> application) {
  // The promise is shared with the handler because the handler may run after the wait below has
  // given up and this function has returned. It can be set once, so a second call of the handler
  // would throw.
  auto answer = std::make_shared<std::promise<Result<>>>();
  std::future<Result<>> opened = answer->get_future();
  workspace().openUserActivity(activity, std::move(application), std::nullopt,
                               [answer](Result<> result) { answer->set_value(std::move(result)); });
  // A handler that is never called becomes a TimedOut failure here, where get() alone would block
  // for ever.
  if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return fail(Errno::TimedOut);
  return opened.get();
}

TEST(UserActivities, AreContinuedByTheApplicationForAnEntitledCaller) {
  const RunningDevice device({recordingApp("Reader")});
  // The entitlement belongs to a process, so the permitted call is made in a child. The test's own
  // process goes without it, which the NotPermitted case below relies on.
  runInChild(entitled({{"com.zorvel.private.tarrow.canopenactivity", true}}), [] {
    const UserActivity original = activity();
    EXPECT_OK(openActivity(original, QDApplicationProxy::applicationProxyForIdentifier("com.example.reader")));
    const Dictionary launch = launchOf("Reader");
    const Value& action = launch[kLaunchOptionActions].elements().at(0);
    EXPECT_EQ(action[kLaunchActionKind], Value(kActivityContinuationAction));
    const Value& settings = action[kLaunchActionSettings];
    EXPECT_EQ(settings["2"], Value(original.activityType()));
    EXPECT_EQ(settings["5"], Value(original.activityType()));
    EXPECT_TRUE(settings["6"].date());
    EXPECT_FALSE(settings["1"].exists());
    // Entry "7" holds the serialised activity as data. Reading it back and comparing it with the
    // original shows that nothing was lost on the way to the application.
    EXPECT_EQ(must(UserActivity::fromData(settings["7"].data()->bytes())), original);
  });
  EXPECT_FAILS(openActivity(activity(), QDApplicationProxy::applicationProxyForIdentifier("com.example.reader")),
               Status::NotPermitted);
  // This process lacks the entitlement, yet these two calls fail for other reasons, which shows
  // the order of the checks: first the activity, then the application, and permission last.
  EXPECT_FAILS(openActivity(UserActivity(UUID::random(), "t", std::nullopt), nullptr), Status::BadParameter);
  EXPECT_FAILS(openActivity(activity(), nullptr), Status::NoRecord);
}

TEST(UserActivities, SurviveTheirSerialisation) {
  UserActivity named = activity();
  named.setMatchingBundleIdentifier("com.example.reader");
  // The three cases are an activity without a matching identifier, one with it, and one that has
  // neither Underlying nor user info, so absent parts must survive as absent.
  for (const UserActivity& original : {activity(), named, UserActivity(UUID::random(), "bare", std::nullopt)})
    EXPECT_EQ(must(UserActivity::fromData(must(original.serializedData()))), original);
  EXPECT_FALSE(UserActivity::fromData(asBytes("not a property list")).has_value());
  // Being a readable property list is not enough: one that holds nothing but the activity type is
  // refused.
  EXPECT_FAILS(
      UserActivity::fromData(must(writePropertyList(Dictionary{{"ActivityType", "t"}}, PropertyListFormat::Binary))),
      Errno::InvalidArgument);
}

}  // namespace
}  // namespace quodra::test
