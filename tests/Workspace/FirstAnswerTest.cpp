// A new process's first answer starts only the threads that it needs: one that watches its connections, and no worker.
#include <filesystem>
#include <fstream>
#include <set>

#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

// The thread sanitizer's runtime starts a thread of its own in a forked child once that starts its first thread; it
// bears the program's name, as a thread of ours that nobody named would.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerStartsAThread = true;
#elif defined(__has_feature)
constexpr bool kSanitizerStartsAThread = __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizerStartsAThread = false;
#endif

std::string nameOf(const std::filesystem::path& task) {
  std::ifstream comm(task / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::multiset<std::string> threadNames() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) names.insert(nameOf(task.path()));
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
    const auto startedSince = [&] {
      std::multiset<std::string> now = threadNames();
      for (const std::string& name : started) now.erase(now.find(name));
      if (const auto own = now.find(nameOf("/proc/self")); kSanitizerStartsAThread && own != now.end()) now.erase(own);
      return now;
    };
    // A new thread bears the program's name until it has named itself.
    const std::multiset<std::string> expected{"quodra.messages"};
    (void)eventually([&] { return startedSince() == expected; });
    EXPECT_EQ(startedSince(), expected);
  });
}

}  // namespace
}  // namespace quodra::test
