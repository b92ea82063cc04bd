// How far the daemon has got. Any thread may ask; it blocks until the daemon has answered.
#pragma once

#include <quodra/Database/Session/SessionStatus.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

// The status of the daemon's session; empty when no daemon answers.
QD_EXPORT Flags<SessionStatus> _QDGetStatus();

}  // namespace quodra
