// An alert that asks the user one question. The device shows it through a program that its settings name; the texts
// are that program's arguments and its exit status is the answer. One thread uses an alert at a time.
#pragma once

#include <optional>
#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Process/Subprocess.h>

namespace quodra {

// The setting with the path, on the device, of the program that shows alerts. It is started as
//   <program> <header> <message> <default button> [<alternate button>]
// and exits with 0 when the user chose the default button, 1 for the alternate one, and 2 when the alert was
// dismissed otherwise.
inline constexpr std::string_view kAlertProgramSetting = "AlertProgram";

struct AlertContents {
  std::string header;
  std::string message;
  std::string defaultButton;
  std::optional<std::string> alternateButton = {};
};

enum class AlertResponse : int { Default = 0, Alternate = 1, Other = 2 };

class Alert {
 public:
  // Shows the alert. Errno::NotSupported when the device names no program for alerts, and the start's own error when
  // the program cannot be started.
  static Result<Alert> display(const AlertContents& contents);

  // Waits, without a limit, for the user. Errno::IO when the program ended in any other way than by answering.
  Result<AlertResponse> receiveResponse();

 private:
  explicit Alert(Subprocess program) : _program(std::move(program)) {}

  Subprocess _program;
};

}  // namespace quodra
