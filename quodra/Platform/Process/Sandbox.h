// What a sandboxed process may reach. A sandbox answers questions; it is the services that ask them and refuse. See
// docs/security.md. A plain value; the functions below may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

enum class FileOperation { ReadData, ReadMetadata, WriteData };

// As constructed, this is the sandbox of an application about which nothing more is known.
struct QD_EXPORT Sandbox {
  // Whether the process has an application container. A sandboxed daemon has none.
  bool isApplication = true;

  // Real paths, each with all that lies beneath it. The container and the writable paths are readable too, and so are
  // the device's "/System" and the folder of the process's executable.
  std::string container = {};
  std::vector<std::string> readablePaths = {};
  std::vector<std::string> writablePaths = {};

  // Patterns with "*". A service may be reached unless it is denied; an allowed one always may.
  std::vector<std::string> deniedServices = {"*.modifydb", "*.installation"};
  std::vector<std::string> allowedServices = {};

  // Links and ".." are resolved before the path is judged. The file need not exist.
  bool allows(FileOperation operation, const std::string& path) const;
  bool allowsService(std::string_view name) const;

  bool operator==(const Sandbox&) const = default;
};

// A service issues an extension to let a sandboxed client read a folder. Once the client has consumed it, the client's
// own sandbox checks allow the folder. Consuming gives a positive handle, or nothing for a text that is no extension.
QD_EXPORT std::string issueSandboxReadExtension(const std::string& path);
QD_EXPORT std::optional<int64_t> consumeSandboxExtension(std::string_view extension);
QD_EXPORT bool consumedSandboxExtensionsAllow(FileOperation operation, const std::string& path);

// Logs that this process tried a forbidden operation. An unsandboxed process is forbidden nothing, and logs nothing.
QD_EXPORT void reportSandboxViolation(std::string_view operation);

}  // namespace quodra
