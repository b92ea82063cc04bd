// Questions to the installer about one installed application. Any thread; they read the disk.
#pragma once

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct InstalledItemUsage {
  uint64_t dynamicBytes = 0;  // In its data container.
  uint64_t sharedBytes = 0;   // In its group containers.
};

// Errno::NoSuchFile when no such application is installed or ships with the device.
Result<InstalledItemUsage> StowlineCopyDiskUsageForQuodra(std::string_view identifier);

// What the store said about the application. One that did not come from the store has none, which is an error.
Result<Dictionary> copyApplicationMetadata(std::string_view identifier);

}  // namespace quodra
