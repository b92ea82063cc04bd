#include <quodra/Base/Logs.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Process/Subprocess.h>
#include <quodra/Server/Opening/AudioPluginURL.h>

namespace quodra {

void _QDAudioPluginURLOpen(const URL& url) {
  const std::optional<std::string> program = deviceSetting(kAudioURLOpenerSetting).copyString();
  if (!program) return QD_LOG_ERROR(kDefaultLog, "No program is set to open audio plug-in URLs.");
  const Result<Subprocess> opener =
      Subprocess::spawn({.executable = devicePath(*program), .arguments = {url.string()}});
  if (!opener) QD_LOG_ERROR(kDefaultLog, "Could not start %@: %@", *program, opener.error());
}

}  // namespace quodra
