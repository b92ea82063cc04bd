// A small service for the tests of the message service.
#pragma once

#include <quodra/Platform/Messages/Listener.h>
#include <tests/Support/ChildProcess.h>

namespace quodra::test {

inline constexpr const char* kService = "com.example.service";

inline constexpr Message<std::string(std::string)> echo{"echo:reply:"};
// A small request for a large reply.
inline constexpr Message<std::string(uint64_t)> fill{"fill:reply:"};

inline Interface<> echoInterface() {
  Interface interface;
  interface.on(echo, [](std::string text) { return text; });
  interface.on(fill, [](uint64_t size) { return std::string(size, 'x'); });
  return interface;
}

inline Listener serve(const Interface<>& interface, std::string_view name = kService) {
  Listener listener = must(Listener::bind(name));
  listener.resume(interface);
  return listener;
}

// In a child: tells the test that the service is up, and keeps it up until the test is over.
inline void serveUntilJoined(const Interface<>& interface) {
  const Listener listener = serve(interface);
  parent().signal();
  parent().wait();
}

inline constexpr auto runEchoService = [] { serveUntilJoined(echoInterface()); };

inline void expectServiceAnswers(std::string_view name = kService) {
  EXPECT_EQ(must(Connection::toService(std::string(name))->call(echo, "hello")), "hello");
}

}  // namespace quodra::test
