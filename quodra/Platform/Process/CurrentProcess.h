// Plain facts about this process. Any thread may ask.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// The one place from which the library learns the effective user.
QD_EXPORT uid_t effectiveUserID();

// Makes effectiveUserID() answer `user`, or the truth again for nothing. What the kernel tells peers does not change.
QD_EXPORT void setEffectiveUserIDForTesting(std::optional<uid_t> user);

// For a program that never changes its user, as a daemon does not: from now on effectiveUserID() answers the user of
// this moment without asking the kernel, which a daemon would otherwise do several times for every call it serves.
QD_EXPORT void keepEffectiveUserID();

// The last component of the name under which the program was started.
QD_EXPORT std::string processName();

}  // namespace quodra
