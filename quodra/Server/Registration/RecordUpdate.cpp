#include <quodra/Base/Logs.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Info/Records/BundleRecordUpdater.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Server/Registration/RecordUpdate.h>

namespace quodra {

Result<> _QDServer_UpdateDatabaseWithInfo(const std::string& identifier, const std::optional<Dictionary>& storeMetadata,
                                          const std::optional<Dictionary>& placeholderMetadata) {
  const std::string_view reason = storeMetadata         ? "MelotraData"
                                  : placeholderMetadata ? "placeholderMetadata"
                                                        : "bumping sequence number";
  _QDLogStepStart(LogStep::UpdateRecord, identifier, "Updating bundle record for app (%@)", reason);

  QDBundleRecordUpdater updater(identifier, placeholderMetadata.has_value());
  if (storeMetadata) updater.parseMelotraMetadata(*storeMetadata);
  if (placeholderMetadata) updater.parsePlaceholderMetadata(*placeholderMetadata);
  const Result<> updated = updater.updateBundleRecord();
  if (updated) {
    _QDArmSaveTimer(SaveRequest::Database);
  } else {
    QD_LOG_ERROR(kInstallationLog, "Error %@ attempting to update bundle record for %@", statusOf(updated), identifier);
  }

  _QDLogStepFinished(LogStep::UpdateRecord, updated.has_value(), identifier, "Updated bundle record");
  return updated;
}

}  // namespace quodra
