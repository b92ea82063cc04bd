#include <mntent.h>

#include <climits>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/Volumes.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {

Result<std::string> volumeRoot(const std::string& path) {
  // Only a directory's device number names a volume: an overlay gives its files those of its layers.
  const bool isDirectory = S_ISDIR(QD_TRY(fileStatus(path)).st_mode);
  std::string root = QD_TRY(canonicalPath(isDirectory ? path : std::string(deletingLastPathComponent(path))));
  while (!QD_TRY(isVolumeRoot(root))) root = std::string(deletingLastPathComponent(root));
  return root;
}

Result<bool> isVolumeRoot(const std::string& path) {
  const FileStatus status = QD_TRY(fileStatus(path));
  if (!S_ISDIR(status.st_mode)) return false;
  const std::string directory = QD_TRY(canonicalPath(path));
  if (directory == "/") return true;
  return QD_TRY(fileStatus(std::string(deletingLastPathComponent(directory)))).st_dev != status.st_dev;
}

std::optional<std::string> mountPointOfDevice(int32_t device) {
  const std::unique_ptr<FILE, int (*)(FILE*)> mounts(::setmntent("/proc/self/mounts", "re"), ::endmntent);
  mntent entry;
  char strings[4 * PATH_MAX];
  while (mounts && ::getmntent_r(mounts.get(), &entry, strings, sizeof strings)) {
    const auto status = fileStatus(entry.mnt_dir);
    if (status && S_ISDIR(status->st_mode) && static_cast<int32_t>(status->st_dev) == device) return entry.mnt_dir;
  }
  return std::nullopt;
}

}  // namespace quodra
