#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/UserFolderService.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr const char* kDefaultRoot = "/var/lib/quodra";

// Everybody may add a folder here, and nobody but its owner, the root's owner, may remove or rename another's.
constexpr std::string_view kUsersDirectory = "/var/users";
// What every device has, and without which the registry knows no types.
constexpr std::string_view kCoreTypesBundle = "/System/Library/Tarrow/DeviceMorvane.bundle";
constexpr mode_t kUsersDirectoryMode = S_ISVTX | 0777;

bool isPrivateTo(const FileStatus& status, uid_t user) {
  return S_ISDIR(status.st_mode) && status.st_uid == user && !(status.st_mode & (S_IRWXG | S_IRWXO));
}

Result<FileStatus> statusAt(int directory, std::string_view name) {
  FileStatus status;
  const std::string path(name);
  QD_TRY(checkedCall([&] { return ::fstatat(directory, path.c_str(), &status, AT_SYMLINK_NOFOLLOW); }));
  return status;
}

// A folder that someone else made in the user's place: a fresh one takes its place, by the hand of this process when
// it may rename others' entries, else by platformd's. The fresh one goes again if it could not be put in place.
Result<> replaceTakenUserDirectory() {
  const std::string users = devicePath(kUsersDirectory);
  const std::string fresh = QD_TRY(makeUniqueDirectory(format("%@/.%@.XXXXXXXXXXXX", users, ::geteuid())));
  const std::string_view name = lastPathComponent(fresh);
  const uid_t owner = QD_TRY(fileStatus(users)).st_uid;
  const bool mayRename = ::geteuid() == 0 || ::geteuid() == owner;
  Result<> replaced = mayRename ? putUserDirectoryInPlace(::geteuid(), name) : askToPutUserDirectoryInPlace(name);
  if (!replaced) removeFile(fresh).ignore();
  return replaced;
}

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

Result<> requireDeviceRoot() {
  if (!directoryExists(devicePath(kCoreTypesBundle)))
    return fail(Errno::NoSuchFile, format("not a device root, since it has no %@; make one with \"quodra-mkroot %@\", "
                                          "or set QD_ROOT to a device root",
                                          kCoreTypesBundle, deviceRoot()));
  // Clients refuse a daemon of any other user, so it could never serve; and it would fail later, on a file it may not
  // write, with a bare "Permission denied".
  const uid_t owner = QD_TRY(deviceOwner());
  if (const uid_t user = ::geteuid(); user != 0 && user != owner)
    return fail(Errno::AccessDenied, format("it belongs to user %u, and a daemon runs as the user who owns its device "
                                            "root, not as user %u",
                                            owner, user));
  return {};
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
  const std::string path = userDirectoryPath(::geteuid());
  if (!fileExists(path)) {
    QD_TRY(prepareDeviceRoot());
    const Result<> made = makeDirectory(path, kPrivateDirectoryMode);
    if (!made && !made.is(Errno::Exists)) return fail(made.error());
  }
  if (QD_TRY(fileStatus(path)).st_uid != ::geteuid()) QD_TRY(replaceTakenUserDirectory());
  return existingUserDirectory();
}

Result<> putUserDirectoryInPlace(uid_t user, std::string_view freshName) {
  if (!isSinglePathComponent(freshName) || !freshName.starts_with('.')) return fail(Errno::InvalidArgument);
  const FileDescriptor users = QD_TRY(openAt(AT_FDCWD, devicePath(kUsersDirectory), O_PATH | O_DIRECTORY));
  if (!isPrivateTo(QD_TRY(statusAt(users.get(), freshName)), user)) return fail(Errno::AccessDenied);

  // Only the user's folder's owner, or the owner of the folder of folders, could rename it meanwhile.
  const std::string place = std::to_string(user);
  const auto current = statusAt(users.get(), place);
  if (current && current->st_uid == user) return {};
  if (!current && !current.is(Errno::NoSuchFile)) return fail(current.error());
  const unsigned flags = current ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  const std::string fresh(freshName);
  QD_TRY(writingCall(WriteOperation::Rename,
                     [&] { return ::renameat2(users.get(), fresh.c_str(), users.get(), place.c_str(), flags); }));
  return {};
}

Result<std::string> makeUserDirectory(std::string_view relativePath) {
  std::string path = appendingPathComponent(QD_TRY(userDirectory()), relativePath);
  QD_TRY(makeDirectories(path, kPrivateDirectoryMode));
  return path;
}

Result<std::string> temporaryDirectory() { return makeUserDirectory("tmp"); }

}  // namespace quodra
