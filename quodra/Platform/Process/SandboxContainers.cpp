/*
 * Keeps each mapping as a symbolic link whose target is the container's path, in one directory for
 * each kind of key. Setting puts a new link in place by renaming, so a reader meets the old target
 * or the new one, never a gap.
 */
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Process/SandboxContainers.h>

namespace quodra {
namespace {

constexpr size_t kTextCapacity = 1024;

std::string_view directoryFor(SandboxContainerKey key) {
  return key == SandboxContainerKey::SigningIdentifier ? "/var/run/sandbox/data" : "/var/run/sandbox/groups";
}

// Each mapping is a symbolic link. Identifiers come from bundles, so the link is named by a digest.
std::string linkFor(SandboxContainerKey key, std::string_view identifier) {
  std::string link = devicePath(directoryFor(key)) + '/';
  for (const uint8_t byte : sha256(asBytes(identifier))) link += format("%02x", byte);
  return link;
}

}  // namespace

Result<> setSandboxContainerPath(SandboxContainerKey key, std::string_view identifier,
                                 const std::optional<std::string>& path) {
  if (identifier.size() >= kTextCapacity || (path && path->size() >= kTextCapacity)) return fail(Errno::NameTooLong);
  const std::string link = linkFor(key, identifier);
  // Also ends the removal of a mapping that cannot be read, as both sides are then nothing.
  if (readSymbolicLink(link).ok() == path) return {};
  if (!path) return removeFile(link);

  QD_TRY(makeDeviceDirectory(directoryFor(key)));
  // Digests are hexadecimal, so "~" cannot clash with another identifier's link.
  const std::string newLink = link + '~';
  // A link left by an interrupted call would make the next step fail.
  removeFile(newLink).ignore();
  QD_TRY(makeSymbolicLink(*path, newLink));
  return renameFile(newLink, link);
}

std::optional<std::string> sandboxContainerPath(SandboxContainerKey key, std::string_view identifier) {
  return readSymbolicLink(linkFor(key, identifier)).ok();
}

}  // namespace quodra
