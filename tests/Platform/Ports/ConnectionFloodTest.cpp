// Another user who opens connection after connection to platformd gets its share and no more, and everyone else goes
// on being served: by the ports and by the stream services, whose connections are counted together.

#include <quodra/Platform/FileEvents/Protocol.h>
#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Notifications/NotificationProtocol.h>
#include <quodra/Platform/Ports/Port.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/ProcessFigures.h>

namespace quodra::test {
namespace {

constexpr uid_t kThirdUser = kOtherUser + 1;
constexpr size_t kAttempts = kMaxConnectionsPerClient + 32;

Result<PortMessage> askForEventID(const SendPort& port) {
  return port.call(file_events::makeRequest(file_events::Routine::GetCurrentEventID));
}

Result<FileDescriptor> askForCounters() {
  return Connection::toService(std::string(notifications::kServiceName))->call(notifications::copyCounters);
}

void expectServed() {
  EXPECT_OK(askForEventID(must(SendPort::lookUp(file_events::kServiceName))));
  EXPECT_OK(askForCounters());
}

// Holds on to every port that answered until the test lets go.
void flood() {
  std::vector<SendPort> held;
  size_t refused = 0;
  for (size_t attempt = 0; attempt < kAttempts; ++attempt) {
    const SendPort port = must(SendPort::lookUp(file_events::kServiceName));
    const auto answer = askForEventID(port);
    if (answer) {
      held.push_back(port);
    } else {
      EXPECT_FAILS(answer, Errno::QuotaExceeded);
      ++refused;
    }
  }
  EXPECT_LE(held.size(), kMaxConnectionsPerClient);
  EXPECT_GE(refused, kAttempts - kMaxConnectionsPerClient);
  // The same share covers the stream services, which say so too.
  EXPECT_FAILS(askForCounters(), Errno::QuotaExceeded);
  parent().signal();
  parent().wait();
}

TEST(ConnectionFlood, FromAnotherUserLeavesTheOthersServedAndEndsWithNothingHeld) {
  SKIP_UNLESS_ROOT();
  Daemon platformd("platformd");
  expectServed();
  const ProcessFigures before = figuresOf(platformd.processID());

  ChildProcess attacker(asUser(), [] { flood(); });
  ASSERT_TRUE(attacker.wait());
  const ProcessFigures peak = figuresOf(platformd.processID());
  EXPECT_GE(peak.descriptors, before.descriptors + kMaxConnectionsPerClient / 2);
  runInChild(asUser(kThirdUser), [] { expectServed(); });
  expectServed();

  attacker.join();
  EXPECT_TRUE(eventually([&] { return figuresOf(platformd.processID()).descriptors <= before.descriptors; }));
  runInChild(asUser(), [] { expectServed(); });
  std::printf("platformd before: %s\nat the peak: %s\nafter: %s\n", before.description().c_str(),
              peak.description().c_str(), figuresOf(platformd.processID()).description().c_str());
}

}  // namespace
}  // namespace quodra::test
