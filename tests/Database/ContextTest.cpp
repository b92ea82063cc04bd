#include <thread>

#include <quodra/Base/Defaults.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Database/Session/ServerStore.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Platform/Messages/Listener.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

uint64_t sequenceNumber() { return _QDDatabaseGetSequenceNumber(must(_QDContextInit()).db()); }

TEST(Context, WithoutADaemonContextsTakeTurnsOnTheOnlyDatabase) {
  _QDDefaults::sharedInstance().setHasServer(false);
  EXPECT_FAILS(_QDContextInit(), Status::NoValue);
  ASSERT_OK(_QDResetServer());

  const uint64_t first = sequenceNumber();
  const auto count = [] {
    for (int i = 0; i < 500; ++i) {
      const QDContext context = must(_QDContextInit());
      _QDDatabaseSetSequenceNumber(context.db(), sequenceNumber() + 1);
    }
  };
  std::thread other(count);
  count();
  other.join();
  EXPECT_OK(_QDContextInvalidate());
  EXPECT_EQ(sequenceNumber(), first + 1000);
}

// Hands out stores whose sequence number counts the requests, and announces a change on each signal.
void serveCountingStores() {
  Interface<> interface;
  interface.on(messages::getServerStore, [] {
    static uint64_t requests = 0;
    auto store = must(_QDCreateEmptyStore());
    _QDDatabaseSetSequenceNumber(*must(_QDDatabaseCreate(std::nullopt, 0, store)), ++requests);
    return std::tuple(store, FSNode::rootVolumeNode());
  });
  Listener listener = must(Listener::bind(_QDDReadService.serviceName()));
  listener.resume(interface);
  for (parent().signal(); parent().wait(); parent().signal()) _QDDatabaseCommit();
}

// With no daemon, a process that may map the database tries ten times, pausing and logging after each try.
TEST(Context, FetchingTheStoreTriesTenTimesWhenNoDaemonAnswers) {
  runInChild({}, [] {
    const LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(_QDCopyServerStore());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const std::string text = log.text();
    size_t failures = 0;
    for (size_t at = 0; (at = text.find("Database mapping failed with result", at)) != std::string::npos; ++at) {
      ++failures;
    }
    EXPECT_EQ(failures, 10U) << text;
    EXPECT_NE(text.find("retries = 9"), std::string::npos);
    // Ahead of the tries, one line says what is missing, and where.
    const size_t explained =
        text.find(format("qdd is not running on the device at %@: nothing answers for its service %@.", deviceRoot(),
                         _QDDReadService.serviceName()));
    EXPECT_LT(explained, text.find("Database mapping failed with result")) << text;
  });
}

TEST(Context, AClientKeepsItsSnapshotUntilAChangeIsAnnounced) {
  const Daemon platformd("platformd");
  ChildProcess service({}, [] { serveCountingStores(); });
  ASSERT_TRUE(service.wait());

  QDContext held = must(_QDContextInit());
  EXPECT_EQ(sequenceNumber(), 1u);
  std::thread([] { EXPECT_EQ(sequenceNumber(), 1u); }).join();

  service.signal();
  ASSERT_TRUE(service.wait());
  EXPECT_EQ(sequenceNumber(), 2u);
  EXPECT_EQ(_QDDatabaseGetSequenceNumber(held.db()), 1u);
  ASSERT_OK(_QDContextUpdate(held, false));
  EXPECT_EQ(_QDDatabaseGetSequenceNumber(held.db()), 2u);
  ASSERT_OK(_QDContextUpdate(held, true));
  EXPECT_EQ(_QDDatabaseGetSequenceNumber(held.db()), 3u);
}

TEST(Context, AnApplicationMayMapOnlyWithTheEntitlement) {
  EXPECT_TRUE(_QDCurrentProcessMayMapDatabase());
  runInChild(sandboxed(), [] { EXPECT_FALSE(_QDCurrentProcessMayMapDatabase()); });
  runInChild(sandboxed({{"com.zorvel.private.tarrow.canmapqddatabase", true}}),
             [] { EXPECT_TRUE(_QDCurrentProcessMayMapDatabase()); });
}

}  // namespace
}  // namespace quodra::test
