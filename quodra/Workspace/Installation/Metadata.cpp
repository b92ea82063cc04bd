// The workspace's members that update an application's metadata: first the installer's copy, then the registry's.
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Installer/Installer.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

namespace quodra {
namespace {

// The installer runs in this process, and must not change its copy for a caller whom the daemon will then refuse.
Result<> requireRight(std::string_view right) {
  if (!currentProcessHasInstallerRight(right)) return fail(Status::NotPermitted);
  return {};
}

// The data is parsed and checked before the installer sees it. The installer then receives the
// original bytes, while the parsed entries are returned for the registry, so both copies come from
// the same input.
Result<Dictionary> giveInstallerStoreMetadata(std::string_view identifier, ByteView data) {
  QD_TRY(requireRight(installerRights::kUpdateStoreMetadata));
  const Value metadata = QD_TRY(readPropertyList(data));
  // A readable property list with, say, an array at its root is refused here, with the installer's
  // copy still untouched.
  if (!metadata.dictionary()) return fail(Status::BadParameter);
  QD_TRY(Installer::shared().updateStoreMetadata(std::string(identifier), data));
  return metadata.entries();
}

Dictionary placeholderMetadata(QDInstallType type, std::optional<uint64_t> failureReason) {
  return {{itemKeys::kInstallType, static_cast<uint32_t>(type)}, {itemKeys::kPlaceholderFailureReason, failureReason}};
}

// A missing right and a failure of the installer end in the same log line. Callers go on to the
// registry only if this succeeds.
Result<> giveInstallerPlaceholderMetadata(std::string_view identifier, const Dictionary& metadata) {
  Result<> updated = requireRight(installerRights::kUpdatePlaceholderMetadata);
  if (updated) updated = Installer::shared().updatePlaceholderMetadata(std::string(identifier), metadata);
  if (!updated) {
    QD_LOG_ERROR(kInstallationLog, "StowlineUpdatePlaceholderMetadata returned error %@, not updating Quodra database",
                 updated.error());
  }
  return updated;
}

// Each text has one placeholder, which logFinished() fills with the outcome.
constexpr std::string_view kStoreMetadataUpdated = "Updated MelotraMetadata for app with error %@";
constexpr std::string_view kPlaceholderMetadataUpdated = "Updated PlaceholderMetadata for app with error %@";

// Hands the outcome back unchanged, so that a member can log and return in one statement.
Result<> logFinished(std::string_view identifier, std::string_view text, Result<> outcome) {
  _QDLogStepFinished(LogStep::UpdateRecord, outcome.has_value(), identifier, text, outcome);
  return outcome;
}

}  // namespace

// Asks the daemon to change the registry's copy. The callers here fill in one of the two
// dictionaries and pass nothing for the other. The context is invalidated only after the daemon
// has succeeded.
Result<> QDApplicationWorkspace::updateRecordForApp(std::string_view identifier,
                                                    const std::optional<Dictionary>& storeMetadata,
                                                    const std::optional<Dictionary>& placeholderMetadata,
                                                    ObserverNotification notification) {
  QD_TRY(_QDDModifyService.call(messages::updateRecordForApp, std::string(identifier), storeMetadata,
                                placeholderMetadata, notification));
  _QDContextInvalidate().ignore();
  return {};
}

Result<> QDApplicationWorkspace::updateMelotraMetadataWithData(ByteView data, std::string_view identifier,
                                                               const Dictionary& options) {
  _QDLogStepStart(LogStep::UpdateRecord, identifier, "Updating MelotraMetadata for app with options %@", options);
  const auto updateRecord = [&](const Dictionary& metadata) {
    return updateRecordForApp(identifier, metadata, std::nullopt);
  };
  // The registry is updated only with what the installer has accepted; if the first step fails,
  // the second is skipped and its error is logged and returned.
  return logFinished(identifier, kStoreMetadataUpdated,
                     giveInstallerStoreMetadata(identifier, data).and_then(updateRecord));
}

// Only the install type and the failure reason are stored. `underlyingError` and `source` appear
// in the log line and go no further.
Result<> QDApplicationWorkspace::updatePlaceholderMetadataForApp(std::string_view identifier, QDInstallType installType,
                                                                 uint64_t failureReason,
                                                                 const std::optional<Error>& underlyingError,
                                                                 uint64_t source) {
  _QDLogStepStart(LogStep::UpdateRecord, identifier,
                  "Updating PlaceholderMetadata for %@ with failure %@ <QDInstallType %@, underlyingError (%@), "
                  "source %@>",
                  identifier, failureReason, HYStringFromQDInstallType(installType), underlyingError, source);
  const Dictionary metadata = placeholderMetadata(installType, failureReason);
  Result<> updated = giveInstallerPlaceholderMetadata(identifier, metadata);
  if (updated) {
    // The way back from a downgrade has failed, and the placeholder is at rest again.
    const bool hasEnded = isDowngrade(installType) && failureReason != 0;
    // For a downgrade type, a reason of 5 gives InstallsDidStart here and the ended message below,
    // while a reason of 0 gives None and no message. Types that are not downgrades give None
    // whatever the reason.
    updated = updateRecordForApp(identifier, std::nullopt, metadata,
                                 hasEnded ? ObserverNotification::InstallsDidStart : ObserverNotification::None);
    // Depends on the installer having accepted the metadata, but not on the result of the record
    // update, which is still what the caller gets.
    if (hasEnded) {
      ObserverConnection::shared().send(messages::installationEndedForApplication, std::string(identifier),
                                        QDInstallState::Failed);
    }
  }
  return logFinished(identifier, kPlaceholderMetadataUpdated, std::move(updated));
}

Result<> QDApplicationWorkspace::initiateProgressForApp(std::string_view identifier, QDInstallType installType) {
  _QDLogStepStart(LogStep::UpdateRecord, identifier, "Updating PlaceholderMetadata for %@ with QDInstallType %@",
                  identifier, HYStringFromQDInstallType(installType));
  // Comes before the metadata changes and does not affect the result: without a registered
  // placeholder it simply does nothing.
  placeholderInstalledForIdentifier(identifier, false);
  // Starts out as a success. With an install type of None the installer is not asked at all, and
  // the registry is still updated.
  Result<> updated;
  if (installType != QDInstallType::None)
    updated = giveInstallerPlaceholderMetadata(identifier, placeholderMetadata(installType, 0));
  if (updated) {
    // The installer is given a failure reason of 0, whereas the registry's dictionary is built
    // with no reason; the two are kept distinct here.
    updated = updateRecordForApp(identifier, std::nullopt, placeholderMetadata(installType, std::nullopt),
                                 ObserverNotification::InstallsDidStart);
  }
  return logFinished(identifier, kPlaceholderMetadataUpdated, std::move(updated));
}

}  // namespace quodra
