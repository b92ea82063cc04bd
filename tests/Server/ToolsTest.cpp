// The installed tools, run as a shell runs them, against the real daemons: the profile that one writes is what the
// daemons then judge by, and the other prints the database that qdd serves.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Messages/ConnectionError.h>
#include <tests/Server/ProgramRun.h>
#include <tests/Server/Registry.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/RunningDevice.h>

namespace quodra::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

enum Verdict { kRefused, kInstalls, kSandboxed };

struct ProfileCase {
  std::string_view name;
  // Nothing for a program that the tool is not run for.
  std::optional<std::vector<std::string>> arguments;
  Verdict verdict;
};

const ProfileCase kProfileCases[] = {
    {"unknown", std::nullopt, kRefused},
    {"installer", std::vector<std::string>{}, kInstalls},
    {"application", std::vector<std::string>{"--application"}, kSandboxed},
};

TEST(Tools, AWrittenProfileLetsAProgramInstallOrSandboxesItAsAnApplication) {
  RunningDevice device;
  const URL package = app("Notes").putIn().url();
  for (const ProfileCase& each : kProfileCases) {
    SCOPED_TRACE(each.name);
    const std::string program = putFile("bin/" + std::string(each.name), "", 0755);
    if (each.arguments) {
      std::vector<std::string> arguments = *each.arguments;
      arguments.push_back(program);
      const Answer written = runProgram("quodra-mkprofile", arguments);
      ASSERT_EQ(written.status, 0) << written.err;
      EXPECT_THAT(written.out + written.err, IsEmpty());
    }
    runInChild(
        {.executable = program},
        [](URL url, int verdict) {
          EXPECT_EQ(static_cast<bool>(_QDIsCurrentProcessSandboxed()), verdict == kSandboxed);
          const Result<> installed = workspace().installApplication(url);
          switch (verdict) {
            case kRefused: EXPECT_FAILS(installed, Status::NotPermitted); break;
            case kInstalls: EXPECT_OK(installed); break;
            case kSandboxed: EXPECT_TRUE(!installed && isConnectionError(installed.error())); break;
          }
        },
        package, static_cast<int>(each.verdict));
  }
}

TEST(Tools, OnlyTheOwnerWritesAProfile) {
  SKIP_UNLESS_ROOT();
  const std::string folder = putDirectory("other");
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  runInChild(
      asUser(),
      [](std::string folder) {
        const Answer answer = runProgram("quodra-mkprofile", {"/bin/true"}, folder);
        EXPECT_EQ(answer.status, 1);
        EXPECT_THAT(answer.err, StartsWith("quodra-mkprofile: cannot write the profile of /bin/true: "));
        EXPECT_THAT(answer.err, HasSubstr("only the owner of the device root " + deviceRoot()));
      },
      folder);
  EXPECT_FALSE(must(readProfile("/bin/true")).has_value());
}

TEST(Tools, TheDumpPrintsTheDatabaseThatTheDaemonServesOrThatOfAStoreFile) {
  RunningDevice device({app("Notes")});
  const std::string store = _QDDefaults::sharedInstance().databaseStoreFileURL()->path();
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{store}}) {
    const Answer dump = runProgram("quodra-dump", arguments);
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_THAT(dump.out, StartsWith("Checking data integrity......done.\n"));
    EXPECT_THAT(dump.out, HasSubstr("com.example.notes"));
  }
  EXPECT_THAT(runProgram("quodra-dump", {}).out, HasSubstr("Status: Database is seeded.\n"));

  const Answer missing = runProgram("quodra-dump", {scratchPath("missing.twstore")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.out, IsEmpty());
  EXPECT_THAT(missing.err, HasSubstr("is not a database that can be opened"));
}

TEST(Tools, AnotherUserIsToldThatTheDatabaseIsNotHersToRead) {
  SKIP_UNLESS_ROOT();
  RunningDevice device({app("Notes")});
  const std::string folder = putDirectory("other");
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  runInChild(
      asUser(),
      [](std::string folder) {
        const Answer answer = runProgram("quodra-dump", {}, folder);
        EXPECT_EQ(answer.status, 1);
        EXPECT_THAT(answer.out, IsEmpty());
        EXPECT_THAT(answer.err, HasSubstr("only the root's owner and user 0 may read it"));
      },
      folder);
}

}  // namespace
}  // namespace quodra::test
