// The daemons and the tools answer their command line, and refuse what they do not know, before they start.
#include <gmock/gmock.h>

#include <tests/Server/ProgramRun.h>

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

// A mistyped QD_ROOT must not become a new, empty device.
TEST(CommandLineTest, TheDaemonsRefuseAFolderThatIsNotADeviceRootAndSayHowToMakeOne) {
  const std::string folder = putDirectory("not-a-root");
  for (const std::string_view program : {"qdd", "platformd"}) {
    SCOPED_TRACE(program);
    const std::string err = scratchPath("err");
    Subprocess child = must(Subprocess::spawn(
        {.executable = "/bin/sh",
         .arguments = {"-c", R"(exec "$0" 2>"$QD_TEST_ERR")", buildPath("bin/" + std::string(program))},
         .environment = {"QD_ROOT=" + folder, "QD_TEST_ERR=" + err}}));
    const std::optional<int> status = child.wait(Seconds(30));
    if (!status) child.signal(SIGKILL);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(contentsOf(err), testing::HasSubstr(folder +
                                                    ": not a device root, since it has no "
                                                    "/System/Library/Tarrow/DeviceMorvane.bundle; make one "
                                                    "with \"quodra-mkroot " +
                                                    folder + "\""));
    EXPECT_THAT(must(listDirectory(folder)), IsEmpty());
  }
}

}  // namespace
}  // namespace quodra::test
