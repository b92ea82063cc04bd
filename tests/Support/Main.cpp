// The main() of every test program. The library has process-wide state, so each test gets a process and a device of
// its own: when several are selected, the program runs itself once for each.

#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <tests/Support/ChildProcess.h>
#include <tests/Support/TemporaryDevice.h>

namespace {

// Starts this same executable with a filter that names one test, so the child selects a single
// test and does not split again. A status of 0 means a normal exit with code 0: a crash, a
// non-zero exit and a failed spawn all count as not passed.
bool passesAlone(char* program, const std::string& test) {
  std::string filter = "--gtest_filter=" + test, brief = "--gtest_brief=1";
  char* arguments[] = {program, filter.data(), brief.data(), nullptr};
  pid_t child = 0;
  int status = 0;
  return ::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environ) == 0 &&
         ::waitpid(child, &status, 0) == child && status == 0;
}

std::vector<std::string> selectedTests(const testing::UnitTest& all) {
  std::vector<std::string> names;
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      if (suite.GetTestInfo(j)->should_run())
        names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
    }
  }
  return names;
}

class Isolation : public testing::EmptyTestEventListener {
 public:
  explicit Isolation(char* program) : _program(program) {}

  void OnTestProgramStart(const testing::UnitTest& all) override {
    const std::vector<std::string> tests = selectedTests(all);
    // Does not return when there are several tests, so the parent makes no device. With one test
    // or none, this process goes on and gets the device itself.
    if (tests.size() > 1) runEachAlone(tests);
    _device.emplace();
  }

  void OnTestProgramEnd(const testing::UnitTest&) override { _device.reset(); }

 private:
  [[noreturn]] void runEachAlone(const std::vector<std::string>& tests) {
    std::vector<std::string> failed;
    for (const std::string& test : tests) {
      if (!passesAlone(_program, test)) failed.push_back(test);
    }
    for (const std::string& test : failed) std::printf("FAILED %s\n", test.c_str());
    std::printf("%zu passed, %zu failed\n", tests.size() - failed.size(), failed.size());
    // Leaves before the parent has run a test itself; the exit code sums up the children.
    std::exit(failed.empty() ? EXIT_SUCCESS : EXIT_FAILURE);
  }

  char* _program;
  std::optional<quodra::test::TemporaryDevice> _device;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // Comes before the listener is added, so this process has made no device of its own yet.
  quodra::test::runBodyIfChild();
  // The listener list takes ownership and deletes the object.
  testing::UnitTest::GetInstance()->listeners().Append(new Isolation(argv[0]));
  return RUN_ALL_TESTS();
}
