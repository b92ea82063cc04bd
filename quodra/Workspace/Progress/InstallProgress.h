// A Progress as the progress of an installation: its phase and its state lie in its user information. Any thread.
//
// The process that installs publishes a child progress for each phase. The daemon folds those into the one parent
// progress of the application, which is what everybody else sees.
#pragma once

#include <string>
#include <string_view>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Progress/Progress.h>

namespace quodra {

enum class QDInstallPhase : uint64_t { Loading, Installing, RestoringData, InstallingPlaceholder };
enum class QDInstallState : uint64_t { Waiting, Active, Paused, Cancelled, Failed, Finished };

// Why an application is being installed.
enum class QDInstallType : uint32_t {
  None,
  StoreDownload,
  Restore,
  AutomaticDownload,
  Sync,
  AutomaticUpdate,
  Migration,
  AutomaticDowngrade,
  IntentionalDowngrade,
  PurchaseableDowngrade,
  Upgrade,
};

// Whether the placeholder is all that is left of an application, rather than the promise of one.
constexpr bool isDowngrade(QDInstallType type) {
  return type == QDInstallType::AutomaticDowngrade || type == QDInstallType::IntentionalDowngrade;
}

// Every install progress counts to this.
inline constexpr int64_t kInstallUnitCount = 100;

QD_EXPORT QDInstallPhase installPhase(const ProgressValues& values);
QD_EXPORT QDInstallState installState(const ProgressValues& values);
QD_EXPORT void setInstallPhase(ProgressValues& values, QDInstallPhase phase);
QD_EXPORT void setInstallState(ProgressValues& values, QDInstallState state);

QD_EXPORT QDInstallPhase installPhase(const Progress& progress);
QD_EXPORT QDInstallState installState(const Progress& progress);
QD_EXPORT void setInstallState(Progress& progress, QDInstallState state);

QD_EXPORT std::string_view HYStringFromQDInstallPhase(QDInstallPhase phase);
QD_EXPORT std::string_view HYStringFromQDInstallState(QDInstallState state);
QD_EXPORT std::string_view HYStringFromQDInstallType(QDInstallType type);

// ---- For the registry itself

// Waiting and not begun. The category is a parent's bundle identifier, or a child's publishing key.
QD_EXPORT std::shared_ptr<Progress> makeInstallProgress(std::string_view category, QDInstallPhase phase);
QD_EXPORT std::shared_ptr<Progress> childProgressForBundleID(std::string_view identifier, QDInstallPhase phase);
// What a progress was made with; empty for any other.
QD_EXPORT std::string installCategory(const Progress& progress);

// "com.example.notes.Loading". Splitting gives two empty parts for a key without a dot.
QD_EXPORT std::string publishingKeyForApp(std::string_view identifier, QDInstallPhase phase);
struct PublishingKeyParts {
  std::string_view identifier;
  std::string_view phaseName;
};
QD_EXPORT PublishingKeyParts splitPublishingKey(std::string_view key);

// Whether an installation can be paused, cancelled and prioritized in this phase.
constexpr bool isControllable(QDInstallPhase phase) {
  return phase == QDInstallPhase::Loading || phase == QDInstallPhase::InstallingPlaceholder;
}
QD_EXPORT void setControllable(ProgressValues& values, bool controllable);

// For logs.
QD_EXPORT std::string_view installPhaseString(const Progress& progress);
QD_EXPORT std::string _QDDescription(const Progress* progress);

}  // namespace quodra
