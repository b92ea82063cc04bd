// A plug-in that is not where the library looks for it stops the process at the first question that needs it, with a
// message that says what it was for and which file could not be loaded. So does a system library that the library
// loads on first use.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#include <quodra/Platform/Crypto/Sealing.h>
#include <quodra/Platform/PlugIns/PlugIns.h>
#include <quodra/Platform/Text/Unicode.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

// Set in a copy of this program, which has no plug-ins beside it: the question that it asks.
constexpr const char* kQuestionVariable = "QD_TEST_PLUG_IN_QUESTION";
constexpr const char* kThisTest = "PlugInLoading.AMissingOneStopsTheProcessAtFirstUseNamingIt";

struct Question {
  const char* name;
  void (*ask)();
  const char* message;  // an extended regular expression
};

const Question kQuestions[] = {
    {"text", [] { std::ignore = caseFolded("\xC3\x84rger"); },
     "Cannot load the plug-in for Unicode text\\. .*/copy/bin/\\.\\./lib[^ ]*/quodra/libquodra-text\\.so: cannot open"},
    {"crypto",
     [] {
       const Bytes key(kSealingKeySize, 7);
       std::ignore = seal(key, asBytes("secret"), {});
     },
     "Cannot load the plug-in for certificates, trust and sealing\\. "
     ".*/copy/bin/\\.\\./lib[^ ]*/quodra/libquodra-crypto\\.so: cannot open"},
};

[[noreturn]] void runCopy(const std::string& program, const char* question) {
  ::setenv(kQuestionVariable, question, 1);
  const std::string filter = std::string("--gtest_filter=") + kThisTest;
  ::execl(program.c_str(), program.c_str(), filter.c_str(), nullptr);
  std::_Exit(127);
}

TEST(PlugInLoading, AMissingOneStopsTheProcessAtFirstUseNamingIt) {
  if (const char* asked = std::getenv(kQuestionVariable)) {
    for (const Question& question : kQuestions) {
      if (std::string_view(asked) == question.name) question.ask();
    }
    FAIL() << "The question about " << asked << " was answered without its plug-in.";
  }

  // A program finds the plug-ins in the library folder beside its own; the copy's folder has none.
  const std::string program = scratchPath("copy/bin/program");
  std::filesystem::create_directories(scratchPath("copy/bin"));
  std::filesystem::copy_file("/proc/self/exe", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  for (const Question& question : kQuestions) {
    SCOPED_TRACE(question.name);
    EXPECT_EXIT(runCopy(program, question.name), testing::KilledBySignal(SIGABRT), question.message);
  }
}

TEST(SystemLibraryLoading, AMissingLibraryOrFunctionStopsTheProcessNamingIt) {
  const struct {
    const char* file;
    const char* function;
    const char* message;
  } cases[] = {
      {"libquodra-absent.so.1", "f", "Cannot load the library for testing\\. libquodra-absent\\.so\\.1: cannot open"},
      {"libuuid.so.1", "uuid_absent", "Cannot load the library for testing\\. libuuid\\.so\\.1 has no uuid_absent\\."},
  };
  for (const auto& missing : cases) {
    SCOPED_TRACE(missing.file);
    EXPECT_DEATH(systemLibraryFunction(missing.file, "testing", missing.function), missing.message);
  }
}

}  // namespace
}  // namespace quodra::test
