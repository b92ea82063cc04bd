#include <quodra/Base/Defaults.h>
#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Items/PackageExtensions.h>
#include <quodra/Database/Persistence/Save.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/Process/CurrentProcess.h>

namespace quodra {
namespace {

struct ChangeNotification {
  QDDBFlag flag;
  std::string_view name;
};

constexpr ChangeNotification kChangeNotifications[] = {
    {QDDBFlag::ApplicationsChanged, "com.zorvel.Quodra.ApplicationsChanged"},
    {QDDBFlag::DocumentTypesChanged, "com.zorvel.Quodra.DocumentTypesChanged"},
    {QDDBFlag::URLTypesChanged, "com.zorvel.Quodra.URLTypesChanged"},
    {QDDBFlag::TypeDeclarationsChanged, "com.zorvel.Quodra.TypeDeclarationsChanged"},
};

// The daemon runs as one user, so it has one set of requests.
std::mutex requestsMutex;
QDSessionSaveControl requested;
bool isUnwritten = false;  // A save is running, or the last one failed.
QDCoalescingFlag timerFlag;

// The flags are cleared before the file is written, or loading it would bring them back.
void announceChanges(QDDatabase& db) {
  for (const ChangeNotification& change : kChangeNotifications) {
    if (!hasHeaderFlag(db, change.flag)) continue;
    postSystemNotification(change.name);
    setHeaderFlags(db, change.flag, false);
  }
  postSystemNotification("com.zorvel.Quodra.DatabaseChange");
}

// A device without a console is its owner's.
bool isConsoleUser(uid_t user) {
  if (const std::optional<uid_t> console = _QDGetConsoleOwnerUID()) return user == *console;
  return user == 0 || user == deviceOwner().ok();
}

Result<> _QDSessionSave(const std::shared_ptr<QDDatabase>& db, QDSessionSaveControl control) {
  const bool savesDatabase = control.has(SaveRequest::Database | SaveRequest::Preferences);
  const uid_t user = _QDDatabaseGetUID(*db);
  if (savesDatabase) announceChanges(*db);
  if (control.has(SaveRequest::PackageExtensions) && isConsoleUser(user)) _QDSetKernelPackageExtensions();
  if (!savesDatabase) return {};

  const Result<> saved = _QDDatabaseSave(db);
  QD_LOG_NOTICE(kDefaultLog, "%s: result = %d saving database for UID %d", __func__, statusOf(saved), user);
  if (!saved) QD_LOG_ERROR(kDefaultLog, "%s: error %d saving database for UID %d", __func__, statusOf(saved), user);
  return saved;
}

// A barrier. What a failed save owed is tried again with the next request.
void saveWhatWasRequested() {
  const auto db = _QDCopyLocalDatabase(effectiveUserID());
  if (!db || isSeedingInProgress()) return;

  std::unique_lock lock(requestsMutex);
  QDSessionSaveControl control = std::exchange(requested, {});
  if (std::exchange(isUnwritten, true)) control |= SaveRequest::Database;
  lock.unlock();
  const Result<> saved = _QDSessionSave(*db, control);
  lock.lock();
  isUnwritten = !saved;
}

// Returns whether the request is to be acted on now.
bool request(QDSessionSaveControl control) {
  if (!processSavesDatabase()) return false;
  const std::lock_guard lock(requestsMutex);
  requested |= control;
  return !isSeedingInProgress();
}

}  // namespace

void _QDArmSaveTimer(QDSessionSaveControl control) {
  if (!request(control)) return;
  _QDDispatchCoalescedAfterDelay(timerFlag, *_QDDatabaseGetAccessQueue(), _QDDefaults::databaseSaveInterval(),
                                 saveWhatWasRequested);
}

void _QDSaveImmediately(QDSessionSaveControl control) {
  if (request(control)) asDatabaseWriter(saveWhatWasRequested);
}

bool isSavePending() {
  const std::lock_guard lock(requestsMutex);
  return isUnwritten || !requested.empty();
}

}  // namespace quodra
