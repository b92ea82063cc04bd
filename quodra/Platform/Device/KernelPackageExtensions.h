// The extensions whose directories the whole file system is to treat as single items. Linux has no such list, so it is
// a file under the device root that anybody can read. Only the owner can set it. Any thread.
#pragma once

#include <string>
#include <vector>

#include <quodra/Platform/Core/Error.h>

namespace quodra {

Result<> setKernelPackageExtensions(const std::vector<std::string>& extensions);

// Empty until a list has been set.
std::vector<std::string> kernelPackageExtensions();

}  // namespace quodra
