#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Installer/Installer.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Workspace/Registration/ApplicationRemoval.h>

namespace quodra {
namespace {

// As a writer.
void unregisterCancelled(const std::string& identifier) {
  _QDLogStepStart(LogStep::Unregister, identifier, "Unregistering cancelled app");
  if (!_QDUnregisterAppWithBundleID(identifier, PlaceholdersOnly::No).result)
    return _QDLogStepFinished(LogStep::Unregister, false, identifier, "Error unregistering application");
  _QDArmSaveTimer(SaveRequest::Database);
  _QDLogStepFinished(LogStep::Unregister, true, identifier, "Unregister application success, saving DB");
}

}  // namespace

void _QDInstallProgressService::handleCancelInstallationForApp(std::string identifier) {
  Queue::global(Priority::Background).async([identifier = std::move(identifier), transaction = Transaction()] {
    _QDLogStepStart(LogStep::Uninstall, identifier, "Handling cancel request for app");
    const bool isRemoved = Installer::shared().uninstall(identifier, {}, [](const Dictionary&) {}).has_value();
    if (isRemoved) postDatabaseWriter([identifier, transaction] { unregisterCancelled(identifier); });
    _QDLogStepFinished(LogStep::Uninstall, isRemoved, identifier, "Cancel request for app complete");
  });
}

}  // namespace quodra
