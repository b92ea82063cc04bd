/*
 * Carries out start-up requests given as flags, and checks a store on demand. The flags are
 * handled in a fixed order, whatever the caller combined. A failed validation ends the call before
 * any later flag takes effect, while failures of the reset and seeding calls are ignored.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Info/Reading/InfoDictionary.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Functions/Initialization.h>

namespace quodra {

Result<> QDInit(Flags<QDInitFlag> flags) {
  // Compares the whole value, not one bit: 1 alone is refused, but 3 goes on.
  if (flags.bits() == 1) return fail(Status::Unimplemented);

  if (flags.has(QDInitFlag::ValidateDatabase)) QD_TRY(_QDValidateDatabase());
  if (flags.has(QDInitFlag::LogRegistrationErrors)) gLogRegistrationErrors = true;
  // Set before the reset and seeding calls, so they run with it in place.
  if (flags.has(QDInitFlag::NoServer)) _QDDefaults::sharedInstance().setHasServer(false);
  if (flags.has(QDInitFlag::ResetDatabase)) _QDResetServer().ignore();
  if (flags.has(QDInitFlag::SeedingBegins)) {
    QD_LOG_NOTICE(kDefaultLog, "Quodra: Begin database seeding for uid %lli", effectiveUserID());
    _QDSetDatabaseIsSeeded(false).ignore();
  }
  // With both seeding flags given, this runs last and the database is marked as seeded.
  if (flags.has(QDInitFlag::SeedingIsComplete)) {
    QD_LOG_NOTICE(kDefaultLog, "Quodra: Completed database seeding for uid %lli", effectiveUserID());
    _QDSetDatabaseIsSeeded(true).ignore();
  }
  return {};
}

Result<> QDTerm() { return fail(Status::Unimplemented); }

Result<> _QDValidateDatabase(const std::optional<std::string>& path) {
  const QDContext context = QD_TRY(path ? _QDContextInitWithPath(*path) : _QDContextInit());
  if (!_TWStoreValidate(context.db().store(), TWStoreValidation::CheckUnits)) return fail(Status::ValidationFailed);
  return {};
}

}  // namespace quodra
