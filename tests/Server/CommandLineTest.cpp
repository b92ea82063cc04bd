// The daemons and the tools answer their command line, and refuse what they do not know, before they start.
#include <gmock/gmock.h>
#include <unistd.h>

#include <quodra/Platform/Log/Format.h>
#include <tests/Server/ProgramRun.h>
#include <tests/Support/ChildProcess.h>

namespace quodra::test {
namespace {

using testing::IsEmpty;
using testing::MatchesRegex;
using testing::StartsWith;

// "%p" stands for the program's name.
struct Case {
  std::vector<std::string> arguments;
  int status;
  std::string_view out;
  std::string_view err;
};

const Case kCases[] = {
    {{"--help"}, 0, "usage: %p ", ""},
    {{"--version"}, 0, "%p ", ""},
    {{"--bogus"}, 2, "", "%p: unknown argument '--bogus'\nusage: %p "},
    {{"--help", "extra"}, 2, "", "%p: unknown argument 'extra'\nusage: %p "},
    {{"-h"}, 2, "", "%p: unknown argument '-h'\nusage: %p "},
};

std::string named(std::string_view text, std::string_view program) {
  std::string result(text);
  for (size_t at; (at = result.find("%p")) != std::string::npos;) result.replace(at, 2, program);
  return result;
}

// Starts with the expected text, or is empty when that is.
void expectBegins(const std::string& said, const std::string& expected) {
  if (expected.empty())
    EXPECT_THAT(said, IsEmpty());
  else
    EXPECT_THAT(said, StartsWith(expected));
}

constexpr std::string_view kPrograms[] = {"qdd", "platformd", "quodra-mkroot", "quodra-mkprofile", "quodra-dump"};

TEST(CommandLineTest, EachProgramAnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
  for (const std::string_view program : kPrograms) {
    for (const Case& each : kCases) {
      SCOPED_TRACE(std::string(program) + " " + each.arguments.back());
      const Answer answer = runProgram(program, each.arguments);
      ASSERT_EQ(answer.status, each.status) << answer.err;
      expectBegins(answer.out, named(each.out, program));
      expectBegins(answer.err, named(each.err, program));
    }
  }
}

TEST(CommandLineTest, AllGiveTheSameVersion) {
  const std::string version = runProgram("qdd", {"--version"}).out.substr(4);
  EXPECT_THAT(version, MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\n"));
  for (const std::string_view program : kPrograms)
    EXPECT_EQ(runProgram(program, {"--version"}).out, std::string(program) + " " + version);
}

// Starts the daemon on the folder; it must end at once with status 1. Answers what it said on its standard error.
std::string refusalOn(std::string_view program, const std::string& folder, const std::string& err) {
  Subprocess child = must(
      Subprocess::spawn({.executable = "/bin/sh",
                         .arguments = {"-c", R"(exec "$0" 2>"$QD_TEST_ERR")", buildPath("bin/" + std::string(program))},
                         .environment = {"QD_ROOT=" + folder, "QD_TEST_ERR=" + err}}));
  const std::optional<int> status = child.wait(Seconds(30));
  if (!status) child.signal(SIGKILL);
  EXPECT_EQ(status, 1);
  return contentsOf(err);
}

// A mistyped QD_ROOT must not become a new, empty device.
TEST(CommandLineTest, TheDaemonsRefuseAFolderThatIsNotADeviceRootAndSayHowToMakeOne) {
  const std::string folder = putDirectory("not-a-root");
  for (const std::string_view program : {"qdd", "platformd"}) {
    SCOPED_TRACE(program);
    EXPECT_THAT(refusalOn(program, folder, scratchPath("err")),
                testing::HasSubstr(folder +
                                   ": not a device root, since it has no "
                                   "/System/Library/Tarrow/DeviceMorvane.bundle; make one "
                                   "with \"quodra-mkroot " +
                                   folder + "\""));
    EXPECT_THAT(must(listDirectory(folder)), IsEmpty());
  }
}

// No client would take its services, and the first file it may not write would stop it with no word of why.
TEST(CommandLineTest, TheDaemonsRefuseARootThatIsAnotherUsersAndSayWhose) {
  SKIP_UNLESS_ROOT();
  const std::string root = putDirectory("theirs");
  putDirectory("theirs/System/Library/Tarrow/DeviceMorvane.bundle");
  const std::string mine = putDirectory("mine");
  ASSERT_EQ(::chown(mine.c_str(), kOtherUser, kOtherUser), 0);
  runInChild(
      asUser(),
      [](std::string folder, std::string errors) {
        for (const std::string_view program : {"qdd", "platformd"}) {
          SCOPED_TRACE(program);
          EXPECT_THAT(refusalOn(program, folder, errors + "/err"),
                      testing::HasSubstr(format("%@: it belongs to user 0, and a daemon runs as the user who owns its "
                                                "device root, not as user %u",
                                                folder, kOtherUser)));
        }
      },
      root, mine);
  EXPECT_THAT(must(listDirectory(root)), testing::ElementsAre("System"));
}

}  // namespace
}  // namespace quodra::test
