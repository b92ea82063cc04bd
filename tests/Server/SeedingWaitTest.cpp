// Waiting for qdd to finish seeding, as a tool that has been told that seeding has begun.
#include <chrono>
#include <thread>

#include <quodra/Database/Session/ServerStatus.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Workspace/Functions/Initialization.h>
#include <quodra/Workspace/Functions/SeedingWait.h>
#include <tests/Server/Registry.h>
#include <tests/Support/LogCapture.h>

namespace quodra::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SeedingWait, EndsWhenQddAnnouncesTheEnd) {
  RunningDevice device({app("Notes")});
  const LogCapture log;
  // At once while the database is seeded.
  auto start = Clock::now();
  blockWhileSeedingDatabase();
  EXPECT_LT(Seconds(Clock::now() - start), Seconds(1));

  ASSERT_OK(QDInit(QDInitFlag::SeedingBegins));
  start = Clock::now();
  std::optional<Clock::time_point> end;
  std::thread waiter([&] {
    blockWhileSeedingDatabase();
    end = Clock::now();
  });
  ASSERT_TRUE(eventually([&] { return log.contains("Waiting for Quodra seeding, UID"); }));

  // Another build makes qdd seed again when it starts, and announce the end.
  Dictionary facts = must(readDictionaryFile(devicePath(kDeviceFactsPath)));
  facts.set(kBuildVersionFact, "99Z999");
  must(writePropertyListFile(devicePath(kDeviceFactsPath), facts, PropertyListFormat::XML));
  device.restartRegistry();
  waiter.join();

  EXPECT_TRUE(log.contains("Quodra seeding complete")) << log.text();
  EXPECT_FALSE(log.contains("Quodra seeding did not complete"));
  EXPECT_TRUE(_QDGetStatus().has(SessionStatus::Seeded));
  EXPECT_LT(Seconds(*end - start), kSeedingWaitLimit / 2);
}

}  // namespace
}  // namespace quodra::test
