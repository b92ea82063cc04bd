// Containers: the data directories that the device keeps for services and applications, by identifier. An identifier
// must be one path component. Any thread may call anything here.
#pragma once

#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>

namespace quodra {

enum class ContainerClass { Application = 2, PlugIn = 4, VPNPlugIn = 6, Service = 10 };
enum class ContainerCreation { Never, WhenMissing };

// The containers of the system belong to the root's owner. These two only name them; their users make them.
Result<std::string> systemContainerPath(std::string_view identifier);
Result<std::string> systemGroupContainerPath(std::string_view groupIdentifier);

// Where a container of the effective user lies, whether or not it exists.
Result<std::string> userContainerLocation(ContainerClass containerClass, std::string_view identifier);

// A container in the effective user's private folder. A new one holds "Documents", "Library/Caches" and "tmp".
// Without creation, one that is missing is an error.
Result<std::string> userContainerPath(ContainerClass containerClass, std::string_view identifier,
                                      ContainerCreation creation);

}  // namespace quodra
