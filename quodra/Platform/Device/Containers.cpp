/*
 * Builds container paths from a base directory, a folder for the class and an identifier, all
 * through one check of the identifier. Only userContainerPath touches the disk to make or look for
 * a container; the other functions just name a place.
 */
#include <unistd.h>

#include <quodra/Platform/Device/Containers.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kContainerFolders[] = {"Documents", "Library/Caches", "tmp"};

std::string_view folderOfClass(ContainerClass containerClass) {
  switch (containerClass) {
    case ContainerClass::Application: return "Containers/Application";
    case ContainerClass::PlugIn: return "Containers/PlugIn";
    case ContainerClass::VPNPlugIn: return "Containers/VPNPlugIn";
    // Service leaves the switch and shares the final return, which also covers a value outside the
    // enumeration.
    case ContainerClass::Service: break;
  }
  return "Containers/Service";
}

Result<std::string> containerIn(std::string_view directory, std::string_view identifier) {
  // An identifier such as "a/b" is refused here, so that it cannot name a place deeper in the
  // directory or outside it.
  if (!isSinglePathComponent(identifier)) return fail(Errno::InvalidArgument);
  return appendingPathComponent(directory, identifier);
}

}  // namespace

Result<std::string> systemContainerPath(std::string_view identifier) {
  return containerIn(devicePath("/var/containers/System"), identifier);
}

Result<std::string> systemGroupContainerPath(std::string_view groupIdentifier) {
  return containerIn(devicePath("/var/containers/SystemGroup"), groupIdentifier);
}

Result<std::string> userContainerLocation(ContainerClass containerClass, std::string_view identifier) {
  return containerIn(appendingPathComponent(userDirectoryPath(::geteuid()), folderOfClass(containerClass)), identifier);
}

Result<std::string> userContainerPath(ContainerClass containerClass, std::string_view identifier,
                                      ContainerCreation creation) {
  const bool create = creation == ContainerCreation::WhenMissing;
  // A failure to get the user's directory ends the call before anything is made in the container.
  QD_TRY(create ? userDirectory() : existingUserDirectory());
  std::string path = QD_TRY(userContainerLocation(containerClass, identifier));
  if (create) {
    // The container gets no step of its own: it comes into being as the parent of these folders.
    // Folders that are already there must not count as a failure, since an existing container
    // takes this path as well.
    for (const std::string_view folder : kContainerFolders) {
      QD_TRY(makeDirectories(appendingPathComponent(path, folder), kPrivateDirectoryMode));
    }
  }
  // Without creation, this is the check that reports a missing container.
  if (!directoryExists(path)) return fail(Errno::NoSuchFile);
  return path;
}

}  // namespace quodra
