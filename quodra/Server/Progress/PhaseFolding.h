// How the progress of one phase, as the installing process reports it, shows in the progress of the whole installation.
// Pure functions.
#pragma once

#include <quodra/Workspace/Progress/InstallProgress.h>

namespace quodra {

// When the phase's progress is first seen.
void adoptPhase(ProgressValues& parent, const ProgressValues& child);

// Returns whether observers are to hear of it.
bool foldPhaseChange(ProgressValues& parent, QDInstallType type, const ProgressValues& before,
                     const ProgressValues& after);

}  // namespace quodra
