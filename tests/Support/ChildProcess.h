// Runs a piece of the test program as a process of its own, on the same device. Its failures fail the test.
//
//   runInChild(sandboxed(), [] { EXPECT_TRUE(_QDIsCurrentProcessSandboxed()); });
//
//   ChildProcess child(entitled({{"com.example.right", true}}), [](std::string name) {
//     parent().send(listenOn(name));
//     parent().wait();  // Until the test signals, or joins.
//   }, std::string("com.example.service"));
//   EXPECT_TRUE(child.receive<bool>());
//
// The child starts afresh and shares no memory with the test, so its body captures nothing. What it needs goes after
// the body, as arguments; these, and what is sent, can be of any type with a Coding.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Process/Profile.h>
#include <quodra/Platform/Process/Subprocess.h>
#include <tests/Support/Testing.h>

// For the tests that change user.
#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "Only user 0 can run a child as another user."

namespace quodra::test {

inline constexpr uid_t kOtherUser = 60001;

struct ChildOptions {
  std::optional<Profile> profile = {};
  // The real path that the child counts as running. It need not exist.
  std::optional<std::string> executable = {};
  // Its group has the same number.
  std::optional<uid_t> user = {};
  // "NAME=value" entries.
  std::vector<std::string> environment = {};
  std::optional<std::string> processName = {};
  // The file to run in place of the test program: a copy of it or a link to it, which then counts as its executable.
  std::optional<std::string> program = {};
};

// An application, and an unsandboxed process, with these entitlements.
inline ChildOptions sandboxed(Dictionary entitlements = {}) {
  return {.profile = Profile{.entitlements = std::move(entitlements), .sandbox = Sandbox{}}};
}
inline ChildOptions entitled(Dictionary entitlements) { return {.profile = Profile{std::move(entitlements)}}; }
inline ChildOptions asUser(uid_t user = kOtherUser) { return {.user = user}; }

// Makes the user the owner of the device and of all that is on it, as whom its services must then run.
void giveDeviceTo(uid_t user);

// One end of the line between a test and its child. Values and signals arrive in order, and are small.
class Channel {
 public:
  explicit Channel(FileDescriptor socket = {}) : _socket(std::move(socket)) {}

  template <class T>
  void send(const T& value) const {
    sendArchive(must(encodeArchive(value)));
  }

  // Ends the test when the other side has gone, or stays silent for long.
  template <class T>
  T receive() const {
    return must(decodeArchive<T>(must(receiveArchive())));
  }

  void signal() const { send(true); }

  // Waits for signal(). False when the other side has ended instead or, for a child, when the test has joined it.
  bool wait() const { return receiveArchive().has_value(); }

 protected:
  FileDescriptor _socket;

 private:
  friend void runBodyIfChild();
  void sendArchive(const Archive& archive) const;
  Result<Archive> receiveArchive() const;
};

// In a child, the line to its test.
const Channel& parent();

class ChildProcess : public Channel {
 public:
  template <class Body, class... Args>
  ChildProcess(const ChildOptions& options, Body, const Args&... arguments) {
    static_assert(std::is_empty_v<Body> && std::is_default_constructible_v<Body>, "the body must capture nothing");
    start(options, [] { std::apply(Body{}, parent().receive<std::tuple<Args...>>()); });
    send(std::tie(arguments...));
  }

  ~ChildProcess() { join(); }

  pid_t processID() const { return _processID; }

  // Makes the child's wait() return, and waits for its end. The test fails unless the child passed.
  void join();

  // Ends the child at once, as a crash would. That is no failure.
  void kill();

 private:
  void start(const ChildOptions& options, void (*body)());

  std::optional<Subprocess> _process;
  pid_t _processID = 0;
};

// Runs the body to its end.
template <class Body, class... Args>
void runInChild(const ChildOptions& options, Body body, const Args&... arguments) {
  ChildProcess(options, body, arguments...).join();
}

// For main(): in a child, runs the body and exits.
void runBodyIfChild();

}  // namespace quodra::test
