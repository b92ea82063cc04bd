// The device root: the directory that stands before every absolute system path. Two roots are two devices and never
// meet. docs/device-root.md shows the layout. Any thread may call anything here.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

// QD_ROOT, or /var/lib/quodra; absolute, with links resolved. Fixed at the first call.
QD_EXPORT const std::string& deviceRoot();

// Where an absolute path of the device, such as "/System/Library", really lies. A final "/" is kept.
QD_EXPORT std::string devicePath(std::string_view path);

// The reverse: how the device names a real path. Nothing for a path outside the root.
QD_EXPORT std::optional<std::string> pathOnDevice(std::string_view realPath);

// The user who owns the root, and as whom the daemons run.
QD_EXPORT Result<uid_t> deviceOwner();

// The real path of a directory of the device, made with this mode when it is missing (its parents with 0755). What
// user 0 makes is handed to the owner.
QD_EXPORT Result<std::string> makeDeviceDirectory(std::string_view path, mode_t mode = 0755);

// Whether the root holds the device's own files, as quodra-mkroot lays them, and this process may serve it: it runs as
// the root's owner or as user 0. Else an error that says how to mend it. A daemon checks before it makes anything
// there, so that a mistyped QD_ROOT is not taken for a new, empty device.
QD_EXPORT Result<> requireDeviceRoot();

// Makes the directories that only the owner can make and other users need. The daemons call it as they start.
QD_EXPORT Result<> prepareDeviceRoot();

// Where a user's private folder lies, whether or not it exists.
QD_EXPORT std::string userDirectoryPath(uid_t user);

// The effective user's private folder, made when it is missing. One that another user has made in its place is set
// aside, by the owner or by platformd, and a new one made; without platformd that is an error. One of the user's own
// that is a link or open to others is refused.
QD_EXPORT Result<std::string> userDirectory();

// For platformd and the owner: puts the user's fresh private folder, made in the folder of private folders under this
// name (which begins with "."), in the place of the user's folder, which someone else has taken. What was there is left
// under the fresh name, which nobody looks for. Only the owner of that folder, or user 0, can do this.
QD_EXPORT Result<> putUserDirectoryInPlace(uid_t user, std::string_view freshName);

// A directory inside the private folder, made when it is missing.
QD_EXPORT Result<std::string> makeUserDirectory(std::string_view relativePath);

// The same without making anything, for readers: a private folder that is missing is an error.
QD_EXPORT Result<std::string> existingUserDirectory();

// Private to the effective user, and on the root's volume, so that a finished file can be renamed into place.
QD_EXPORT Result<std::string> temporaryDirectory();

}  // namespace quodra
