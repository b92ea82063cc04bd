#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Queues/Poll.h>
#include <tests/Support/ChildProcess.h>

namespace quodra::test {
namespace {

constexpr const char* kChildVariable = "QD_TEST_CHILD";
constexpr int kChannelDescriptor = 3;
constexpr Seconds kPatience{120};

using Body = void (*)();

// Both processes run the same program, so a function lies at the same distance from this one in both.
uintptr_t anchor() { return reinterpret_cast<uintptr_t>(&runBodyIfChild); }

void becomeUser(uid_t user) {
  ASSERT_TRUE(::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0) << "Cannot change user.";
  ::prctl(PR_SET_DUMPABLE, 1);  // As it would be had that user started it.
}

std::optional<std::string> identityFor(const ChildOptions& options) {
  if (!options.profile) return options.executable;
  static std::atomic<int> count;
  const std::string executable =
      options.executable.value_or(scratchPath(format("child-%d-%d/child", ::getpid(), ++count)));
  must(writeProfile(executable, *options.profile));
  return executable;
}

}  // namespace

void giveDeviceTo(uid_t user) {
  ASSERT_EQ(::chown(deviceRoot().c_str(), user, user), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(deviceRoot())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0);
  }
}

void Channel::sendArchive(const Archive& archive) const {
  ASSERT_THAT(archive.descriptors, testing::IsEmpty()) << "A channel carries no descriptors.";
  const ssize_t sent = ::send(_socket.get(), archive.bytes.data(), archive.bytes.size(), MSG_NOSIGNAL);
  EXPECT_GE(sent, 0) << errorFromErrno().description();
}

Result<Archive> Channel::receiveArchive() const {
  if (!waitForDescriptor(_socket.get(), POLLIN, deadlineAfter(kPatience))) {
    ADD_FAILURE() << "The other process stayed silent.";
    return fail(Errno::TimedOut);
  }
  const ssize_t size = ::recv(_socket.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC);
  if (size <= 0) return fail(Errno::NotConnected, "The other process has ended.");
  Archive archive{Bytes(static_cast<size_t>(size))};
  if (::recv(_socket.get(), archive.bytes.data(), archive.bytes.size(), 0) != size) return failWithErrno();
  return archive;
}

const Channel& parent() {
  static const auto& channel = *new Channel(FileDescriptor(kChannelDescriptor));
  return channel;
}

void ChildProcess::start(const ChildOptions& options, Body body) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) must<void>(failWithErrno());
  _socket.reset(ends[0]);
  const FileDescriptor childEnd(ends[1]);

  SpawnOptions spawn{.executable = options.program.value_or("/proc/self/exe"),
                     .name = options.processName.value_or(program_invocation_name),
                     .environment = options.environment,
                     .descriptors = {childEnd.get()},
                     .identity = identityFor(options)};
  spawn.environment.push_back(format("%@=1", kChildVariable));
  std::fflush(nullptr);
  _process.emplace(must(Subprocess::spawn(spawn)));
  _processID = _process->processID();
  send(std::pair(reinterpret_cast<uintptr_t>(body) - anchor(), options.user));
}

void ChildProcess::join() {
  if (!_process) return;
  ::shutdown(_socket.get(), SHUT_WR);
  const std::optional<int> status = _process->wait(kPatience);
  if (status != EXIT_SUCCESS) ADD_FAILURE() << format("The child process failed, with status %@.", status);
  kill();
}

void ChildProcess::kill() {
  if (!_process) return;
  _process->signal(SIGKILL);
  _process->wait();
  _process.reset();
}

void runBodyIfChild() {
  if (!std::getenv(kChildVariable)) return;
  ::unsetenv(kChildVariable);
  ::fcntl(kChannelDescriptor, F_SETFD, FD_CLOEXEC);
  try {
    const auto [distance, user] = parent().receive<std::pair<uintptr_t, std::optional<uid_t>>>();
    if (user) becomeUser(*user);
    if (!testing::UnitTest::GetInstance()->Failed()) reinterpret_cast<Body>(anchor() + distance)();
  } catch (const testing::AssertionException&) {
    // It has been reported, as a failure.
  }
  std::exit(testing::UnitTest::GetInstance()->Failed() ? EXIT_FAILURE : EXIT_SUCCESS);
}

}  // namespace quodra::test
