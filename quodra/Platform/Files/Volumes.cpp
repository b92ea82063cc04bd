#include <mntent.h>
#include <sys/sysmacros.h>

#include <climits>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/Volumes.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

Result<dev_t> deviceOf(const std::string& directory) { return QD_TRY(fileStatus(directory, Links::Follow)).st_dev; }

dev_t deviceOf(const FileSnapshot& file) { return makedev(file.stx_dev_major, file.stx_dev_minor); }

}  // namespace

Result<std::string> volumeRoot(const std::string& path, const FileSnapshot& file) {
  // Only a directory's device number names a volume: an overlay gives its files those of its layers.
  const bool isDirectory = S_ISDIR(file.stx_mode);
  const std::string directory = isDirectory ? path : std::string(deletingLastPathComponent(path));
  const dev_t device = isDirectory ? deviceOf(file) : QD_TRY(deviceOf(directory));
  if (device == QD_TRY(deviceOf("/"))) return "/";

  std::string root = QD_TRY(canonicalPath(directory));
  while (root != "/") {
    std::string parent(deletingLastPathComponent(root));
    if (QD_TRY(deviceOf(parent)) != device) break;
    root = std::move(parent);
  }
  return root;
}

Result<bool> isVolumeRoot(const std::string& path, const FileSnapshot& file) {
  if (!S_ISDIR(file.stx_mode)) return false;
  // ".." is quicker than resolving the path, but takes the right to search the directory. Only "/" is its own parent.
  Result<FileStatus> parent = fileStatus(path + "/..");
  if (!parent) parent = fileStatus(std::string(deletingLastPathComponent(QD_TRY(canonicalPath(path)))));
  return QD_TRY(parent).st_dev != deviceOf(file) || parent->st_ino == file.stx_ino;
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
