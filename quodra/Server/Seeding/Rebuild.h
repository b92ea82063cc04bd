// Throwing the database away and seeding it again while the daemon runs.
#pragma once

namespace quodra {

enum class RebuildCondition : bool { Always, OnlyIfInvalid };

// Not on the access queue. The services wait meanwhile, and afterwards observers are told which applications have come,
// changed or gone. False when the installer's list was incomplete.
bool _QDServer_RebuildApplicationDatabases(RebuildCondition condition);

}  // namespace quodra
