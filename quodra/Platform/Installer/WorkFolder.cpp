#include <map>

#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/WorkFolder.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Encodings.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kLocksDirectory = "/var/run/installer";
constexpr std::string_view kNamePrefix = ".work-";

using DataContainers = std::map<std::string, ContainerClass>;  // By identifier.

// Adds what can be read, and answers whether that was everything.
bool collectDataContainers(const std::string& container, DataContainers& found) {
  bool isComplete = true;
  const Result<> listed = enumerateItemRecords(container, [&](const Result<Dictionary>& item) {
    if (item)
      found.emplace(*(*item)[kRBBundleIdentifierKey].string(), dataContainerClass(*item));
    else
      isComplete = false;
  });
  return listed ? isComplete : listed.is(Errno::NoSuchFile);
}

// A placeholder need not list the plug-ins whose data waits for the application to come back.
bool holdsPlaceholder(const std::string& container) {
  return readApplicationRecord(container).value_or(Dictionary())[itemKeys::kIsPlaceholder].isTrue();
}

Result<> removeUnusedData(const std::string& discarded) {
  const Result<Dictionary> application = readApplicationRecord(discarded);
  if (!application) return {};
  const std::string& identifier = *(*application)[kRBBundleIdentifierKey].string();
  const std::string installed = QD_TRY(bundleContainerPath(identifier));
  const FileLock lock = QD_TRY(lockApplication(identifier));

  DataContainers candidates;
  DataContainers inUse;
  collectDataContainers(discarded, candidates);
  if (!collectDataContainers(installed, inUse) || holdsPlaceholder(installed)) return {};
  for (const auto& [owner, containerClass] : candidates) {
    if (!inUse.contains(owner)) QD_TRY(removeTree(QD_TRY(userContainerLocation(containerClass, owner))));
  }
  return {};
}

// The rename has taken effect and cannot be taken back, so a failure here is not one of the change.
void makeRenameDurable(const std::string& place) {
  syncDirectory(std::string(deletingLastPathComponent(place))).ignore();
}

}  // namespace

// A lock's file is never removed, so identifiers share 256 of them.
Result<FileLock> lockApplication(std::string_view identifier) {
  const std::string directory = QD_TRY(makeDeviceDirectory(kLocksDirectory, kPrivateDirectoryMode));
  const std::string digest = hexEncoded(sha256(asBytes(asciiLowercased(identifier))));
  return FileLock::acquire(appendingPathComponent(directory, digest.substr(0, 2)));
}

ContainerClass dataContainerClass(const Dictionary& item) {
  return item[itemKeys::kApplicationType] == itemTypes::kPlugin ? ContainerClass::PlugIn : ContainerClass::Application;
}

Result<WorkFolder> WorkFolder::make() {
  const std::string containers = QD_TRY(makeDeviceDirectory(kBundleContainersDirectory));
  return WorkFolder(QD_TRY(makeUniqueDirectory(appendingPathComponent(containers, kNamePrefix) + "XXXXXXXX")));
}

void WorkFolder::discardAll() {
  const std::string containers = devicePath(kBundleContainersDirectory);
  for (const std::string& name : listDirectory(containers).value_or(std::vector<std::string>())) {
    if (name.starts_with(kNamePrefix)) const WorkFolder discarded(appendingPathComponent(containers, name));
  }
}

// The records go last, since they tell the next attempt whose data is still to be removed.
WorkFolder::~WorkFolder() {
  if (_path.empty()) return;
  Result<> removed = removeUnusedData(contents());
  if (removed) removed = removeTree(_path);
  if (!removed) QD_LOG_ERROR(kPlatformLog, "Leaving %{public}@ for later: %{public}@", _path, removed.error());
}

std::string WorkFolder::contents() const { return appendingPathComponent(_path, "Contents"); }

Result<> WorkFolder::swapInto(const std::string& place) const {
  QD_TRY(syncTree(contents()));
  QD_TRY(renameFile(contents(), place, fileExists(place) ? RenameMode::Exchange : RenameMode::Exclusive));
  makeRenameDurable(place);
  return {};
}

Result<> WorkFolder::takeFrom(const std::string& place) const {
  QD_TRY(renameFile(place, contents(), RenameMode::Exclusive));
  makeRenameDurable(place);
  return {};
}

}  // namespace quodra
