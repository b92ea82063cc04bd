// Runs one of the build's programs as a shell would, and keeps what it says.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Process/Subprocess.h>
#include <tests/Support/Locations.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {

struct Answer {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// What it says goes through files in `folder`, the scratch folder unless given, which its user must be able to write. A
// program that is still running at the end of the timeout fails the test.
inline Answer runProgram(std::string_view program, const std::vector<std::string>& arguments,
                         std::string_view folder = "") {
  std::vector<std::string> shell{"-c", R"(exec "$0" "$@" >"$QD_TEST_OUT" 2>"$QD_TEST_ERR")",
                                 buildPath("bin/" + std::string(program))};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  const std::string place = folder.empty() ? scratchPath("") : std::string(folder);
  const std::string out = appendingPathComponent(place, "out"), err = appendingPathComponent(place, "err");
  Subprocess child = must(Subprocess::spawn(
      {.executable = "/bin/sh", .arguments = shell, .environment = {"QD_TEST_OUT=" + out, "QD_TEST_ERR=" + err}}));
  Answer answer{child.wait(Seconds(30)), contentsOf(out), contentsOf(err)};
  if (!answer.status) child.signal(SIGKILL);
  return answer;
}

}  // namespace quodra::test
