// Tells the observers what a rebuild did to the applications and the plug-ins. Readers, as in Database/QDDatabase.h.
#pragma once

#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>

namespace quodra {

// While the old database is still there. Returns its applications, for the second call.
ApplicationProxies announceRebuildWillBegin();

// An application whose bundle has the date that it had goes unmentioned.
void announceRebuildDidEnd(const ApplicationProxies& before);

}  // namespace quodra
