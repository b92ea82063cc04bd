#include <quodra/Database/Header.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Server/Seeding/Rebuild.h>
#include <quodra/Server/Seeding/RebuildAnnouncement.h>
#include <quodra/Server/Seeding/Seeding.h>

namespace quodra {
namespace {

bool isDatabaseValid() {
  const auto db = _QDCopyLocalDatabase(effectiveUserID());
  return db && _QDDatabaseGetIsSeeded(**db);
}

bool rebuild(RebuildCondition condition) {
  const Group& seeding = *_QDDatabaseGetSeedingGroup();
  seeding.enter();
  const ScopeExit leave([&] { seeding.leave(); });

  _QDLogStepStart(LogStep::Rebuild, {}, "Force rebuilding Quodra database");
  if (condition == RebuildCondition::OnlyIfInvalid && asDatabaseReader(isDatabaseValid)) {
    _QDLogStepFinished(LogStep::Rebuild, false, {}, "Skipping rebuild");
    return true;
  }

  ApplicationProxies before;
  asDatabaseWriter([&] {
    before = announceRebuildWillBegin();
    beginSeeding();
  });
  const bool isComplete = _QDServer_QDEnumerateAndRegisterAllBundles();
  _QDLogStepFinished(LogStep::Rebuild, isComplete, {}, "Finished rebuilding Quodra database");
  asDatabaseWriter([&] { finishSeeding(isComplete); });
  _QDDatabaseGetAccessQueue()->async(
      [before = std::move(before), transaction = Transaction()] { announceRebuildDidEnd(before); });
  return isComplete;
}

}  // namespace

bool _QDServer_RebuildApplicationDatabases(RebuildCondition condition) {
  QD_ASSERT(!_QDDatabaseGetAccessQueue()->isCurrent(), "Cannot rebuild from the database's access queue.");
  return _QDServer_GetIOQueue().sync([&] { return rebuild(condition); });
}

}  // namespace quodra
