#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <quodra/Platform/Daemon/DaemonLifetime.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/Locations.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// The thread sanitizer's runtime now and then keeps a signal that comes while it is busy on the receiving thread, and
// never hands it on: a daemon under it may miss a request to stop. It is asked again after a while, once it would have
// ended had it heard the first.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QD_UNDER_THREAD_SANITIZER
#endif
#endif
#ifdef QD_UNDER_THREAD_SANITIZER
constexpr int kRequestsToStop = 6;
#else
constexpr int kRequestsToStop = 1;
#endif

// A daemon writes a byte once it is ready and then closes its end, so that a test that counts what it holds counts
// what it holds while idle.
bool announcesReadiness(int descriptor) {
  const auto readsWithin = [descriptor](char& byte) {
    pollfd request{descriptor, POLLIN, 0};
    while (poll(&request, 1, kPatience.count()) < 0) continue;
    return request.revents ? read(descriptor, &byte, 1) : ssize_t{-1};
  };
  char byte;
  return readsWithin(byte) == 1 && readsWithin(byte) == 0;
}

}  // namespace

Daemon::Daemon(std::string_view program, std::vector<std::string> environment)
    : _program(program), _environment(std::move(environment)) {
  start();
}

Daemon::~Daemon() {
  if (!_process) return;
  EXPECT_EQ(stop(), 0) << _program << " did not end cleanly";
}

Result<Subprocess> Daemon::launch(std::string_view program, std::vector<std::string> environment) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return failWithErrno();
  FileDescriptor reader(ends[0]), writer(ends[1]);
  environment.push_back(format("%@=3", kReadyDescriptorVariable));

  // By way of setpriv, so that the daemon does not outlive a test that crashes.
  Subprocess process =
      QD_TRY(Subprocess::spawn({.executable = "/usr/bin/setpriv",
                                .arguments = {"--pdeathsig", "KILL", buildPath(format("bin/%@", program))},
                                .environment = std::move(environment),
                                .descriptors = {writer.get()}}));
  writer.reset();
  if (announcesReadiness(reader.get())) return process;
  process.signal(SIGKILL);
  return fail(Errno::NoSuchProcess, format("%@ did not come up", program));
}

void Daemon::start() {
  ASSERT_FALSE(isRunning());
  _process.emplace(must(launch(_program, _environment)));
}

int Daemon::stop() {
  signal(SIGTERM);
  for (int request = 1; request < kRequestsToStop && !_process->wait(kPatience / kRequestsToStop); ++request) {
    signal(SIGTERM);
  }
  return waitForExit();
}

int Daemon::kill() {
  signal(SIGKILL);
  return waitForExit();
}

int Daemon::waitForExit() {
  if (!_process->wait(kPatience)) {
    ADD_FAILURE() << _program << " does not end";
    signal(SIGKILL);
  }
  const int status = *_process->wait();
  _process.reset();
  return status;
}

bool Daemon::isRunning() { return _process && !_process->wait(Seconds::zero()); }

}  // namespace quodra::test
