// The rules of opening that need no daemon: what lies inside a container, and what the launcher refuses.
#include <fcntl.h>
#include <unistd.h>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <quodra/Platform/Launcher/Launcher.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Server/Opening/OpenOperation.h>
#include <tests/Server/Registry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

// Calls the container check and the spawning launcher directly, without a running device. The
// container test lays out real folders and links, because the check depends on what a path
// resolves to on disk. The launcher tests install small bundles, start them by identifier and take
// the answer from a callback that runs before openApplication returns, so the answer can live in a
// local variable. What a started program then does comes later, and is polled for.
TEST(OpenRules, APathIsInsideAContainerOnlyByItsResolvedComponents) {
  const std::string container = putDirectory("data/app");
  putFile("data/app/in/f", "x");
  putFile("data/other/f", "x");
  putFile("data/app-sibling/f", "x");
  putLink("data/app/out", scratchPath("data/other"));
  putLink("data/app/self", container + "/in");
  // Two cases defeat a comparison of text: "data/app/../other/f" begins with the container's path
  // but resolves to data/other/f, and "data/app-sibling/f" shares its first letters without being
  // below it. The container does not count as inside itself.
  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {container + "/in/f", true},
      {container + "/self/f", true},
      {container + "/../other/f", false},
      {container + "/out/f", false},
      {scratchPath("data/app-sibling/f"), false},
      {container, false},
  };
  for (const auto& [path, inside] : cases) EXPECT_EQ(isPathInsideDirectory(path, container), inside) << path;
  EXPECT_TRUE(isPathInsideDirectory(container + "/in/f", container + "/"));
}

TEST(OpenRules, TheLauncherReportsAnUnknownIdentifierAndAFailedStart) {
  BundleBuilder::application("Broken").executable("not a program").putInstalled();
  BundleBuilder::application("Placeholder").placeholder().putInstalled();
  const auto open = [](std::string_view identifier) {
    std::optional<Result<pid_t>> answer;
    SpawnLauncher().openApplication(identifier, {}, std::nullopt, [&](Result<pid_t> started) { answer = started; });
    EXPECT_TRUE(answer.has_value()) << "the spawning launcher answers before it returns";
    return answer.value_or(fail(Errno::TimedOut));
  };
  EXPECT_FAILS(open("com.example.absent"), Errno::NoSuchFile);
  EXPECT_FAILS(open("com.example.placeholder"), Errno::NoSuchFile);
  // The different case still finds the bundle: an identifier that was not found would give
  // NoSuchFile, as above.
  EXPECT_FAILS(open("COM.example.broken"), Errno::NotExecutable);
  // A start that failed must leave no options file behind either.
  EXPECT_TRUE(must(listDirectory(devicePath("/var/run/Launcher"))).empty());
}

// The shell keeps its script open at a number of ten or more; below that the child must have only 0, 1 and 2.
TEST(OpenRules, TheLauncherHandsOverOnlyTheOptionsAndNoDescriptor) {
  const std::string out = scratchPath("started");
  BundleBuilder::application("Probe")
      .executable("#!/bin/sh\nls /proc/$$/fd > \"" + out + ".tmp\"\ncat \"$" + std::string(kLaunchOptionsVariable) +
                  "\" >> \"" + out + ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n")
      .putInstalled();
  // F_DUPFD gives the lowest free number from 3 up and leaves close-on-exec unset, so the child
  // would inherit this descriptor unless the launcher prevents it.
  const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 3);
  ASSERT_GE(leaked, 3);
  std::optional<Result<pid_t>> answer;
  SpawnLauncher().openApplication("com.example.probe", {{"Greeting", "hello"}}, std::nullopt,
                                  [&](Result<pid_t> started) { answer = started; });
  ::close(leaked);
  ASSERT_TRUE(answer && answer->has_value());
  // The script writes to a temporary name and renames it last, so once the file exists it is
  // complete.
  ASSERT_TRUE(eventually([&] { return fileExists(out); }));
  const std::string seen = contentsOf(out);
  // The listing comes before the property list, so everything up to the first '<' is descriptor
  // numbers, such as "0\n1\n2\n".
  const std::string descriptors = seen.substr(0, seen.find('<'));
  for (const std::string_view number : split(descriptors, '\n')) {
    if (!number.empty() && std::stoi(std::string(number)) < 10) {
      EXPECT_LT(std::stoi(std::string(number)), 3) << descriptors;
    }
  }
  EXPECT_NE(seen.find("<key>Greeting</key>"), std::string::npos) << seen;
  EXPECT_TRUE(eventually([] { return must(listDirectory(devicePath("/var/run/Launcher"))).empty(); }));
}

}  // namespace
}  // namespace quodra::test
