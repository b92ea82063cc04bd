/*
 * Checks that the database on disk stays usable through failed writes, interrupted loads and
 * damaged contents, and that saves are held back and announced as they should be. The fixture
 * makes this process the server on a prepared device root. write() works on the session's
 * database, while loadedSequenceNumber() builds a separate one from the store file, so the
 * sequence number tells which save is on the disk. The sentinel, kept as a file, marks changes
 * that no completed save has covered yet.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Persistence/Save.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Support/FileFault.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using SharedDatabase = std::shared_ptr<QDDatabase>;

// This process plays the daemon.
class Persistence : public testing::Test {
 protected:
  Persistence() {
    defaults.setServer(true);
    must(prepareDeviceRoot());
    // Some tests write to the store's path themselves, so its directory has to be there from the
    // start.
    must(makeDirectories(std::string(deletingLastPathComponent(storePath()))));
  }

  std::string storePath() const { return defaults.databaseStoreFileURL()->path(); }

  // Runs `body` as a writer on the session's database, behind any remap that is waiting.
  template <class Body>
  static auto write(Body body) {
    return asDatabaseWriter([&] { return body(must(_QDContextInit()).sharedDatabase()); });
  }
  static SharedDatabase current() {
    return write([](const SharedDatabase& db) { return db; });
  }

  // Setting the number and saving happen in one write, so the number marks exactly this save.
  static Result<> saveWithSequenceNumber(uint64_t number) {
    return write([&](const SharedDatabase& db) {
      _QDDatabaseSetSequenceNumber(*db, number);
      return _QDDatabaseSave(db);
    });
  }
  static uint64_t loadedSequenceNumber() {
    return asDatabaseWriter(
        [] { return _QDDatabaseGetSequenceNumber(*must(_QDDatabaseCreateFromPersistentStore(Clean::No))); });
  }

  _QDDefaults& defaults = _QDDefaults::sharedInstance();
};

TEST_F(Persistence, WhicheverFileOperationFailsTheStoreFileIsWhole) {
  ASSERT_OK(saveWithSequenceNumber(1000));
  // Round n makes the nth file operation of a save fail: first the first, then the second, until a
  // save ends before its fault is reached.
  for (int n = 1;; ++n) {
    // The number is read anew each round, because a save that reported failure may already have
    // replaced the file.
    const uint64_t before = loadedSequenceNumber(), after = before + 1;
    // A temporary file left behind must neither stop the next save nor outlive it, whether that
    // save succeeds or fails.
    ASSERT_OK(writeFileAtomically(storePath() + "~", "left by a crash"));
    std::optional<FileFault> fault(std::in_place, n, ENOSPC);
    const Result<> saved = saveWithSequenceNumber(after);
    const bool fired = fault->fired();
    // The fault has to go before the file is read back, or it could hit the load instead; whether
    // it fired is noted first.
    fault.reset();

    if (saved) {
      EXPECT_EQ(loadedSequenceNumber(), after) << n;
    } else {
      // The failure may come before or after the new file takes its place, so either number is
      // right. A 0 would mean that the file can't be loaded.
      EXPECT_THAT(loadedSequenceNumber(), testing::AnyOf(before, after)) << n;
    }
    EXPECT_FALSE(fileExists(storePath() + "~")) << n;
    // No fault fired, so every operation of a save has had its turn. Reaching n = 5 or more means
    // that at least four of them were made to fail.
    if (!fired) {
      EXPECT_OK(saved);
      EXPECT_GT(n, 4);
      break;
    }
  }
}

TEST_F(Persistence, ACrashedLoadOrAnUnusableFileGivesAnEmptyDatabase) {
  ASSERT_OK(saveWithSequenceNumber(7));
  // This file stands for a load that never finished. The next load finds it, gives an empty
  // database and removes it, so the load after that reads 7 again.
  ASSERT_OK(_QDDatabaseCreateRecoveryFile(*defaults.dbRecoveryFileURL()));
  EXPECT_EQ(loadedSequenceNumber(), 0u);
  EXPECT_EQ(loadedSequenceNumber(), 7u) << "the recovery file is gone again";

  ASSERT_OK(write([](const SharedDatabase& db) {
    // The file is written by a regular save and only the start of its header is changed, so it is
    // the loader that has to turn it down.
    must(TWStoreWriteToHeader(db->store(), db->schema().headerTable, 0, bytesOf(uint32_t{220})));
    return _QDDatabaseSave(db);
  }));
  EXPECT_EQ(loadedSequenceNumber(), 0u);
  ASSERT_OK(writeFileAtomically(storePath(), "not a store"));
  EXPECT_EQ(loadedSequenceNumber(), 0u);
}

TEST_F(Persistence, AnInvalidStoreNeverReplacesTheFile) {
  ASSERT_OK(saveWithSequenceNumber(7));
  // A change that has ended leaves the sentinel set until a save succeeds. The save below fails,
  // so the sentinel must still be there at the end.
  ASSERT_OK(_QDDatabaseSentinelIncrement());
  _QDDatabaseSentinelDecrement();
  write([](const SharedDatabase& db) {
    // The unit's header lies just before its payload.
    const AliasUnit unit = must(_QDAliasAdd(*db, asBytes("/victim")));
    const ByteView payload = *TWStoreGetUnit(db->store(), db->schema().aliasTable, unit);
    std::memset(const_cast<uint8_t*>(payload.data()) - 8, 0x7F, 8);
  });
  EXPECT_FAILS(saveWithSequenceNumber(8), Status::ValidationFailed);
  EXPECT_EQ(loadedSequenceNumber(), 7u);
  EXPECT_FALSE(fileExists(storePath() + "_corrupt"));
  EXPECT_TRUE(_QDDatabaseSentinelGet());
}

TEST_F(Persistence, TheSentinelOutlastsASaveDuringAChange) {
  EXPECT_FALSE(_QDDatabaseSentinelGet());
  ASSERT_OK(_QDDatabaseSentinelIncrement());
  // This save comes in the middle of a change and may hold half of it, so it must not clear the
  // sentinel. The save after the decrement does.
  ASSERT_OK(saveWithSequenceNumber(1));
  _QDDatabaseSentinelDecrement();
  EXPECT_TRUE(_QDDatabaseSentinelGet());
  ASSERT_OK(saveWithSequenceNumber(2));
  EXPECT_FALSE(_QDDatabaseSentinelGet());
}

// A change may start only once a crash during it would be noticed: a sentinel that is not on the disk counts nothing.
TEST_F(Persistence, ASentinelThatCannotBeMadeFailsAndCountsNothing) {
  // Create fails before there is a file, Sync after it was made; in both cases nothing may be
  // counted.
  for (const WriteOperation operation : {WriteOperation::Create, WriteOperation::Sync}) {
    SCOPED_TRACE(static_cast<int>(operation));
    {
      const FileFault fault(operation, 1, EACCES);
      EXPECT_FAILS(DirtySentinel::make(), Errno::AccessDenied);
      EXPECT_TRUE(fault.fired());
    }
    // A save clears the sentinel only when no change is counted, so a count left by the failed
    // attempt would show here.
    ASSERT_OK(saveWithSequenceNumber(1));
    EXPECT_FALSE(_QDDatabaseSentinelGet()) << "the failed attempt is still counted";
    {
      const DirtySentinel sentinel = must(DirtySentinel::make());
      EXPECT_TRUE(fileExists(defaults.dbSentinelFileURL()->path()));
      // This fault hits the first file operation of whatever sort, so if it doesn't fire, the
      // second sentinel touched no file. The first is still held and its file serves both.
      const FileFault fault(std::nullopt, 1, EACCES);
      EXPECT_OK(DirtySentinel::make()) << "a second change needs no file of its own";
      EXPECT_FALSE(fault.fired());
    }
    ASSERT_OK(saveWithSequenceNumber(2));
    EXPECT_FALSE(_QDDatabaseSentinelGet());
  }
}

TEST_F(Persistence, TheRemapKeepsTheAnswersAndYieldsToAnyLaterWrite) {
  // Holding this pointer keeps the first database alive, so a later one can't have the same
  // address and pass for it.
  const SharedDatabase original = current();
  // The alias is added after the save but in the same write, so the file lacks it. Switching to
  // the saved file would lose it, which is why the database must stay the same.
  const AliasUnit unit = write([](const SharedDatabase& db) {
    _QDDatabaseSetIsSeeded(*db, true);
    must(_QDDatabaseSave(db));
    return must(_QDAliasAdd(*db, asBytes("/after/the/save")));
  });
  EXPECT_EQ(current(), original);

  // Nothing is written after this save, so the next write finds the remapped database. The alias
  // was saved this time and keeps its unit number.
  ASSERT_OK(saveWithSequenceNumber(3));
  EXPECT_NE(current(), original);
  write([&](const SharedDatabase& db) {
    EXPECT_EQ(must(_QDAliasCopyPath(*db, unit)), "/after/the/save");
    EXPECT_EQ(_QDDatabaseGetSequenceNumber(*db), 3u);
  });
}

TEST_F(Persistence, ChangesWaitForSeedingAndAreAnnouncedOnce) {
  std::atomic<int> applications = 0, saves = 0;
  const Queue queue = Queue::serial("watch");
  const NotificationWatch first("com.zorvel.Quodra.ApplicationsChanged", queue, [&] { ++applications; });
  const NotificationWatch second("com.zorvel.Quodra.DatabaseChange", queue, [&] { ++saves; });
  write([](const SharedDatabase& db) {
    _QDDatabaseSetIsSeeded(*db, true);
    _QDDatabaseSetApplicationsChanged(*db, true);
  });

  _QDSetSeedingInProgress(true);
  // During seeding even an immediate save is put off: the request stays pending and no file
  // appears.
  _QDSaveImmediately(SaveRequest::Database);
  EXPECT_TRUE(isSavePending());
  EXPECT_FALSE(fileExists(storePath()));
  _QDSetSeedingInProgress(false);

  // The timer is armed with an empty request, so the save that follows comes from the request
  // still pending.
  _QDArmSaveTimer({});
  ASSERT_TRUE(eventually([&] { return !isSavePending() && saves == 1; }));
  _QDSaveImmediately(SaveRequest::Database);
  ASSERT_TRUE(eventually([&] { return saves == 2; }));
  // Reading through the serial queue waits for handlers queued before it, so a second announcement
  // already delivered there would be counted.
  EXPECT_EQ(queue.sync([&] { return applications.load(); }), 1);
}

}  // namespace
}  // namespace quodra::test
