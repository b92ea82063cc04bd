// A new process's first answer starts only the threads that it needs: one that watches its connections, and no worker.
#include <filesystem>
#include <fstream>
#include <set>

#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/RunningDevice.h>

namespace quodra::test {
namespace {

std::multiset<std::string> threadNames() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

TEST(FirstAnswer, StartsOnlyTheThreadThatWatchesItsConnections) {
  const RunningDevice device({}, {BundleBuilder::application("Mail").urlScheme("mailto")});
  runInChild({}, [] {
    std::multiset<std::string> started = threadNames();
    const auto handlers =
        QDApplicationWorkspace::defaultWorkspace().applicationsAvailableForHandlingURLScheme("mailto");
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_EQ(handlers[0]->bundleIdentifier(), "com.example.mail");
    std::multiset<std::string> now = threadNames();
    for (const std::string& name : started) now.erase(now.find(name));
    EXPECT_EQ(now, std::multiset<std::string>{"quodra.messages"});
  });
}

}  // namespace
}  // namespace quodra::test
