#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Persistence/Save.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

using SharedDatabase = std::shared_ptr<QDDatabase>;

// An image that fails validation is written beside the store file for as long as the save lasts, and never over it.
Result<> writeCorruptStoreFile(const _TWStore& store, const std::string& path) {
  const std::string corrupt = path + "_corrupt";
  if (corrupt.size() >= kFSNodePathCapacity) return fail(Status::BadParameter);
  removeFile(corrupt).ignore();
  const ScopeExit removeCorrupt([&] { removeFile(corrupt).ignore(); });
  _TWStoreWriteToURL(store, URL::file(corrupt), {_QDDefaults::databaseStoreFileMode()}).ignore();
  QD_LOG_ERROR(kDefaultLog, "Wrote corrupt store file %.4096s", corrupt);
  return fail(Status::ValidationFailed);
}

// The store is validated by the walk that measures its collected copy, before anything is written.
Result<> replaceStoreFile(const _TWStore& store, const std::string& path) {
  const std::string temporary = path + "~";
  if (temporary.size() >= kFSNodePathCapacity) return fail(Status::BadParameter);

  removeFile(temporary).ignore();  // What a crash left.
  const ScopeExit removeTemporary([&] { removeFile(temporary).ignore(); });
  const Result<> written =
      _TWStoreWriteToURL(store, URL::file(temporary), {_QDDefaults::databaseStoreFileMode()}, TWStoreCollect::Checked);
  if (written.is(Status::ValidationFailed)) return writeCorruptStoreFile(store, path);
  QD_TRY(written);
  QD_TRY(renameFile(temporary, path));
  // The new name has to be on the disk before the sentinel goes.
  return syncDirectory(std::string(deletingLastPathComponent(path)));
}

Result<SharedDatabase> _QDDatabaseCreateByRemappingDatabase(const QDDatabase& saved) {
  auto db = openStoreFile(*_QDDatabaseGetNode(saved), _QDDatabaseGetUID(saved));
  if (db) {
    _QDSchemaTransferCache(saved, **db);
  } else {
    QD_LOG_ERROR(kDefaultLog, "Quodra: _QDDatabaseCreateByRemappingDatabase Failed with error %d", statusOf(db));
  }
  return db;
}

Result<SharedDatabase> readBack(const QDDatabase& saved) {
  auto db = _QDDatabaseCreateByRemappingDatabase(saved);
  if (db) return db;
  QD_LOG_ERROR(kDefaultLog, "Quodra: _QDDatabaseCreateByRemappingDatabase() returned error %d", statusOf(db));
  db = _QDDatabaseCreateFromPersistentStore(Clean::Yes);
  if (!db) QD_LOG_ERROR(kDefaultLog, "Quodra: _QDDatabaseCreateFromPersistentStore() returned error %d", statusOf(db));
  return db;
}

// Unmapping a large image takes milliseconds, which the readers waiting behind a barrier need not wait for.
void releaseAwayFromAccessQueue(SharedDatabase db) {
  if (_QDDatabaseGetAccessQueue()) Queue::global(Priority::Utility).async([db = std::move(db)] {});
}

// A barrier. The write count tells of every change since the save, which the sequence number does not.
void remapDatabase(const SharedDatabase& saved, uint64_t writeCountWhenSaved) {
  static bool skippedLastTime = false;

  const bool isCurrent = _QDCopyLocalDatabase(_QDDatabaseGetUID(*saved)).value_or(nullptr) == saved;
  if (!isCurrent || TWStoreGetWriteCount(saved->store()) != writeCountWhenSaved) {
    skippedLastTime = true;
    return QD_LOG_NOTICE(kDefaultLog, "%s Skipping database remap because there are unsaved local changes", __func__);
  }
  auto db = readBack(*saved);
  if (!db || !_QDDatabaseGetIsSeeded(**db)) return;
  _QDSetLocalDatabase(std::move(*db));
  _QDDatabaseCommit();
  if (std::exchange(skippedLastTime, false)) {
    QD_LOG_NOTICE(kDefaultLog, "%s remapped the database after skipping a previous remap", __func__);
  }
}

}  // namespace

bool processSavesDatabase() {
  const _QDDefaults& defaults = _QDDefaults::sharedInstance();
  return defaults.isServer() && !_QDDefaults::isSimulator() && !defaults.isInSyncBubble();
}

Result<> _QDDatabaseSave(const SharedDatabase& db) {
  if (!processSavesDatabase()) {
    _QDDatabaseCommit();
    return {};
  }
  const std::optional<FSNode>& node = _QDDatabaseGetNode(*db);
  if (!node) return fail(Status::BadParameter);
  if (const Result<> saved = replaceStoreFile(db->store(), node->path()); !saved) return fail(statusOf(saved));
  _QDDatabaseSentinelFlush();

  if (_QDDatabaseGetIsSeeded(*db)) {
    // The block holds the saved database only until it has run: its last reference is let go elsewhere.
    postDatabaseWriter([held = std::make_unique<SharedDatabase>(db), writeCount = TWStoreGetWriteCount(db->store())] {
      SharedDatabase saved = std::move(*held);
      remapDatabase(saved, writeCount);
      releaseAwayFromAccessQueue(std::move(saved));
    });
  }
  return {};
}

}  // namespace quodra
