#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

constexpr Message<void()> hello{"helloWithReply:"};

size_t countOf(std::string_view part, const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Whether no daemon ever ran on the device or one left its socket behind, the client says once where it looked.
TEST(Service, AClientSaysOnceWhereItFoundNoDaemon) {
  for (const bool leftBehind : {false, true}) {
    if (leftBehind) must(ServiceSocket::bind(_QDDOpenService.serviceName()));
    runInChild({}, [] {
      const LogCapture log;
      // Each call finds nothing on a new connection, whose end is announced a little later.
      for (size_t calls = 1; calls <= 3; ++calls) {
        EXPECT_FAILS(_QDDOpenService.call(hello), PlatformError::ConnectionInvalidated);
        EXPECT_TRUE(eventually([&] { return countOf("disconnect event (invalidation)", log.text()) == calls; }));
      }
      const std::string expected = format("qdd is not running on the device at %@: nothing answers for its service %@.",
                                          deviceRoot(), _QDDOpenService.serviceName());
      EXPECT_EQ(countOf(expected, log.text()), 1U) << log.text();
      EXPECT_EQ(countOf("qdd is not running", log.text()), 1U);
    });
  }
}

TEST(Service, AServiceThatRefusesIsNotCalledAbsent) {
  Listener listener = must(Listener::bind(_QDDOpenService.serviceName()));
  listener.resume([](const std::shared_ptr<Connection>& client) {
    client->invalidate();
    return true;
  });
  runInChild({}, [] {
    const LogCapture log;
    EXPECT_FALSE(_QDDOpenService.call(hello));
    EXPECT_TRUE(eventually([&] { return log.contains("disconnect event"); }));
    EXPECT_FALSE(log.contains("qdd is not running")) << log.text();
  });
}

}  // namespace
}  // namespace quodra::test
