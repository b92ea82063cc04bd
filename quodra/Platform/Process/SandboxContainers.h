// The sandbox's map of where containers lie. The device's owner writes it, and any process can read it back. Any thread
// may call these, but only one at a time may set a given identifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>

namespace quodra {

enum class SandboxContainerKey { SigningIdentifier, ApplicationGroup };

// No path removes the mapping. An identifier or path of 1024 bytes or more is refused.
Result<> setSandboxContainerPath(SandboxContainerKey key, std::string_view identifier,
                                 const std::optional<std::string>& path);
std::optional<std::string> sandboxContainerPath(SandboxContainerKey key, std::string_view identifier);

}  // namespace quodra
