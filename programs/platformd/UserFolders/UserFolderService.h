// Puts a user's fresh private folder in the place of one that another user made first. Only the root's owner, as whom
// platformd runs, may rename another user's entry in the folder of private folders.
#pragma once

#include <programs/platformd/Service.h>

namespace quodra::platformd {

StartedService startUserFolderService();

}  // namespace quodra::platformd
