// Volumes, told apart by device number. All of them are local and none is a disk image. Any thread may call these.
#pragma once

#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Files/FileProperties.h>

namespace quodra {

// Each takes the file's snapshot as its caller has it, so that the file is not looked at again.

// The topmost directory above the file (or the file itself) that lies on the same device; "/" for all of that device.
Result<std::string> volumeRoot(const std::string& path, const FileSnapshot& file);

// Whether the path is "/" or a directory on another device than its parent. A link is no volume.
Result<bool> isVolumeRoot(const std::string& path, const FileSnapshot& file);

// Where the device with this number, as in a file's status, is mounted. Nothing when it is not.
std::optional<std::string> mountPointOfDevice(int32_t device);

}  // namespace quodra
