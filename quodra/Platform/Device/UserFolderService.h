// What a user asks platformd when another user has made a folder in the place of the user's private folder: only the
// root's owner, as whom platformd runs, may set another's folder aside. Any thread.
#pragma once

#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Messages/Message.h>

namespace quodra::user_folders {

inline constexpr std::string_view kServiceName = "com.zorvel.platformd.userfolders";

// The fresh private folder of the caller's user, by its name in the folder of private folders. The user is the one
// that the kernel gives for the connection; the folder must be that user's and private.
inline constexpr Message<void(std::string)> putInPlace{"putUserFolderInPlace:"};

}  // namespace quodra::user_folders

namespace quodra {

// Asks platformd for putUserDirectoryInPlace() for the effective user. Without platformd, an error that says so.
Result<> askToPutUserDirectoryInPlace(std::string_view freshName);

}  // namespace quodra
