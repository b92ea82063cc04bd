#include <unistd.h>

#include <cstdlib>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr const char* kDefaultRoot = "/var/lib/quodra";

// Everybody may add a folder here, and nobody may remove or rename another's.
constexpr std::string_view kUsersDirectory = "/var/users";
constexpr mode_t kUsersDirectoryMode = S_ISVTX | 0777;

// The root as a prefix of absolute paths: "/" itself adds nothing.
std::string_view rootPrefix() {
  const std::string_view root = deviceRoot();
  return root == "/" ? "" : root;
}

}  // namespace

const std::string& deviceRoot() {
  static const auto& root = *new std::string([] {
    const char* const setting = ::secure_getenv("QD_ROOT");
    return resolvedPath(setting && *setting ? setting : kDefaultRoot);
  }());
  return root;
}

std::string devicePath(std::string_view path) {
  if (path.empty()) return deviceRoot();
  return std::string(rootPrefix()).append(path.starts_with('/') ? "" : "/").append(path);
}

std::optional<std::string> pathOnDevice(std::string_view realPath) {
  const auto relative = pathRelativeTo(realPath, deviceRoot());
  if (!relative) return std::nullopt;
  return std::string("/").append(*relative);
}

Result<uid_t> deviceOwner() { return QD_TRY(fileStatus(deviceRoot(), Links::Follow)).st_uid; }

Result<std::string> makeDeviceDirectory(std::string_view path, mode_t mode) {
  std::string realPath = devicePath(path);
  if (directoryExists(realPath)) return realPath;
  if (path.empty() || path == "/") {
    QD_TRY(makeDirectories(deviceRoot()));
    return realPath;
  }

  QD_TRY(makeDeviceDirectory(deletingLastPathComponent(path)));
  if (const auto made = makeDirectory(realPath, mode); !made) {
    if (directoryExists(realPath)) return realPath;  // Somebody else was quicker.
    return fail(made.error());
  }
  if (::geteuid() == 0) {
    const FileStatus root = QD_TRY(fileStatus(deviceRoot(), Links::Follow));
    if (::lchown(realPath.c_str(), root.st_uid, root.st_gid) != 0) return failWithErrno();
  }
  return realPath;
}

Result<> prepareDeviceRoot() { return makeDeviceDirectory(kUsersDirectory, kUsersDirectoryMode).status(); }

std::string userDirectoryPath(uid_t user) { return devicePath(kUsersDirectory) + "/" + std::to_string(user); }

Result<std::string> existingUserDirectory() {
  std::string path = userDirectoryPath(::geteuid());
  const FileStatus status = QD_TRY(fileStatus(path));
  const bool isPrivate =
      S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && !(status.st_mode & (S_IRWXG | S_IRWXO));
  if (!isPrivate) return fail(Errno::AccessDenied);
  return path;
}

Result<std::string> userDirectory() {
  if (const std::string path = userDirectoryPath(::geteuid()); !fileExists(path)) {
    QD_TRY(prepareDeviceRoot());
    QD_TRY(makeDirectories(path, kPrivateDirectoryMode));
  }
  return existingUserDirectory();
}

Result<std::string> makeUserDirectory(std::string_view relativePath) {
  std::string path = appendingPathComponent(QD_TRY(userDirectory()), relativePath);
  QD_TRY(makeDirectories(path, kPrivateDirectoryMode));
  return path;
}

Result<std::string> temporaryDirectory() { return makeUserDirectory("tmp"); }

}  // namespace quodra
