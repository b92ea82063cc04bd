#include <thread>

#include <quodra/Base/Defaults.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Platform/Messages/Listener.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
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
