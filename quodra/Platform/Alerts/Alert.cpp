#include <quodra/Platform/Alerts/Alert.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>

namespace quodra {

Result<Alert> Alert::display(const AlertContents& contents) {
  const std::optional<std::string> program = deviceSetting(kAlertProgramSetting).copyString();
  if (!program) return fail(Errno::NotSupported, "The device shows no alerts");
  std::vector<std::string> arguments = {contents.header, contents.message, contents.defaultButton};
  if (contents.alternateButton) arguments.push_back(*contents.alternateButton);
  return Alert(QD_TRY(Subprocess::spawn({.executable = devicePath(*program), .arguments = std::move(arguments)})));
}

Result<AlertResponse> Alert::receiveResponse() {
  const int status = _program.wait().value_or(-1);
  switch (status) {
    case static_cast<int>(AlertResponse::Default):
    case static_cast<int>(AlertResponse::Alternate):
    case static_cast<int>(AlertResponse::Other): return static_cast<AlertResponse>(status);
    default: return fail(Errno::IO, "The alert ended without an answer");
  }
}

}  // namespace quodra
