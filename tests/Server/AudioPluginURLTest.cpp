/*
 * Names a script in the device settings and opens an audio plugin URL, then waits for the symbolic
 * link in which the script records its first argument.
 */
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Server/Opening/AudioPluginURL.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

TEST(AudioPluginURL, ReachesTheProgramThatTheSettingsName) {
  const std::string program = putFile(devicePath("/bin/audio"), "#!/bin/sh\nln -s \"$1\" \"$0.heard\"\n", 0755);
  putPropertyList(devicePath(kDeviceSettingsPath), {{kAudioURLOpenerSetting, "/bin/audio"}});
  // Characters that a shell would act on must arrive unchanged, within one argument.
  const std::string url = "com-zorvel-audioplugin://a;b?c&$(d)";
  _QDAudioPluginURLOpen(URL::parse(url).value());
  EXPECT_TRUE(eventually([&] { return readSymbolicLink(program + ".heard").ok() == url; }));
}

}  // namespace
}  // namespace quodra::test
