// The rules of opening that need no daemon: what lies inside a container, and what the launcher refuses.
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Launcher/Launcher.h>
#include <quodra/Server/Opening/OpenOperation.h>
#include <tests/Server/Registry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

TEST(OpenRules, APathIsInsideAContainerOnlyByItsResolvedComponents) {
  const std::string container = putDirectory("data/app");
  putFile("data/app/in/f", "x");
  putFile("data/other/f", "x");
  putFile("data/app-sibling/f", "x");
  putLink("data/app/out", scratchPath("data/other"));
  putLink("data/app/self", container + "/in");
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
  EXPECT_FAILS(open("COM.example.broken"), Errno::NotExecutable);
  EXPECT_TRUE(must(listDirectory(devicePath("/var/run/Launcher"))).empty());
}

}  // namespace
}  // namespace quodra::test
