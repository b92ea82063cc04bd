// One of the real daemons, running on the test's device until the object is destroyed.
//
//   test::Daemon platformd("platformd");
//   platformd.kill();
//   platformd.start();
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quodra/Platform/Process/Subprocess.h>

namespace quodra::test {

class Daemon {
 public:
  // Starts the program of that name from the build; a failure ends the test. The environment has "NAME=value" entries.
  explicit Daemon(std::string_view program, std::vector<std::string> environment = {});
  Daemon(const Daemon&) = delete;

  // Stops a daemon that still runs, and fails the test unless it ends cleanly.
  ~Daemon();

  // The same as the constructor, for a daemon that may not come up.
  static Result<Subprocess> launch(std::string_view program, std::vector<std::string> environment = {});

  // Starts it again, and like the constructor returns once it is ready. The daemon dies with the calling thread.
  void start();

  // These return once it has ended, with the status that Subprocess::wait() gives.
  int stop();
  int kill();
  int waitForExit();

  bool isRunning();
  void signal(int number) const { _process->signal(number); }
  pid_t processID() const { return _process->processID(); }

 private:
  const std::string _program;
  const std::vector<std::string> _environment;
  std::optional<Subprocess> _process;
};

}  // namespace quodra::test
