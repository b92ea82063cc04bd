#include <quodra/Base/Logs.h>
#include <quodra/Server/Progress/PhaseFolding.h>

namespace quodra {
namespace {

// A phase's part of the installation's hundred units.
struct Share {
  int64_t first = 0;
  double count = 0;
};

Share shareOf(QDInstallPhase phase, QDInstallType type) {
  const bool isRestore = type == QDInstallType::Restore;
  switch (phase) {
    case QDInstallPhase::Loading: return isRestore ? Share{0, 55} : Share{0, 60};
    case QDInstallPhase::RestoringData: return isRestore ? Share{55, 10} : Share{60, 0};
    case QDInstallPhase::Installing: return isRestore ? Share{65, 35} : Share{60, 40};
    default: return {};
  }
}

bool foldFraction(ProgressValues& parent, QDInstallType type, double before, double after) {
  if (after <= before || after < 0 || after > 1) return false;
  const Share share = shareOf(installPhase(parent), type);
  parent.completedUnitCount = share.first + static_cast<int64_t>(after * share.count);
  return true;
}

bool foldState(ProgressValues& parent, QDInstallState before, QDInstallState after) {
  if (after == before) return false;
  const QDInstallPhase phase = installPhase(parent);
  QD_LOG_DEBUG(kProgressLog, "QDInstallProgress: Got update for userInfo.installState: newVal = %@, parentPhase = %@",
               HYStringFromQDInstallState(after), HYStringFromQDInstallPhase(phase));
  // Only the end of the last phase is the end of the installation.
  if (after == QDInstallState::Finished && phase != QDInstallPhase::Installing) return false;

  QD_LOG_DEBUG(kProgressLog, "QDInstallProgress: setting parent installState to %@", HYStringFromQDInstallState(after));
  setInstallState(parent, after);
  if (after == QDInstallState::Failed || after == QDInstallState::Paused || after == QDInstallState::Waiting)
    setControllable(parent, true);
  if (after == QDInstallState::Failed) parent.completedUnitCount = 0;
  return true;
}

constexpr bool ProgressValues::*kControls[] = {&ProgressValues::isPausable, &ProgressValues::isCancellable,
                                               &ProgressValues::isPrioritizable};

}  // namespace

void adoptPhase(ProgressValues& parent, const ProgressValues& child) {
  if (installState(child) != QDInstallState::Finished) setInstallState(parent, installState(child));
  for (const auto control : kControls) parent.*control = child.*control;
}

bool foldPhaseChange(ProgressValues& parent, QDInstallType type, const ProgressValues& before,
                     const ProgressValues& after) {
  const bool hasAdvanced = foldFraction(parent, type, before.fractionCompleted(), after.fractionCompleted());
  const bool hasNewState = foldState(parent, installState(before), installState(after));
  for (const auto control : kControls) {
    if (after.*control != before.*control) parent.*control = after.*control;
  }
  return hasAdvanced || hasNewState;
}

}  // namespace quodra
