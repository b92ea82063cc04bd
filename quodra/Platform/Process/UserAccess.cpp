/*
 * Decides whether given credentials could reach and open a file, while the system calls themselves
 * run with this process's rights. walk() goes down from "/" one component at a time, checks search
 * permission on each directory and follows links itself. openAsUser() checks the wanted access on
 * what was found, then reopens that same descriptor for use. userMayAccess() makes the judgement
 * for the steps and for the final file alike.
 */
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Process/UserAccess.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr int kMaxLinks = 40;
constexpr int kOwnerShift = 6;
constexpr int kGroupShift = 3;

bool hasAccessControlList(int descriptor) {
  // A size of 0 asks only for the attribute's length. The descriptor's path is used because
  // fgetxattr() refuses an O_PATH descriptor.
  return ::getxattr(descriptorPath(descriptor).c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// There the kernel goes by who is asking, whatever the mode says, and "self" would be the service.
bool describesProcesses(int descriptor) {
  struct statfs volume;
  // A volume that cannot be identified counts as one of these, and so is refused.
  return ::fstatfs(descriptor, &volume) != 0 || volume.f_type == PROC_SUPER_MAGIC;
}

bool isMember(const Credentials& credentials, gid_t group) {
  const auto& groups = credentials.supplementaryGroups;
  return credentials.group == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

Result<FileDescriptor> openStep(int directory, const std::string& name) {
  // O_PATH opens the name without opening the file for use, so a pipe or device is not disturbed.
  // With O_NOFOLLOW, a link gives a descriptor of the link itself.
  return openAt(directory, name, O_PATH | O_NOFOLLOW);
}

Result<std::string> targetOf(int link) {
  char target[PATH_MAX];
  // The empty name means the link that the descriptor itself stands for.
  const ssize_t length = ::readlinkat(link, "", target, sizeof target);
  if (length < 0) return failWithErrno();
  return std::string(target, static_cast<size_t>(length));
}

// Puts the components of `path` on a stack, the first on top.
void pushComponents(std::string_view path, std::vector<std::string>& stack) {
  const auto components = pathComponents(path);
  for (auto each = components.rbegin(); each != components.rend(); ++each) stack.emplace_back(*each);
}

// Gives a descriptor that only names the file.
Result<FileDescriptor> walk(const Credentials& credentials, const std::string& path) {
  FileDescriptor current = QD_TRY(openStep(AT_FDCWD, "/"));
  std::vector<std::string> ahead;
  pushComponents(path, ahead);
  for (int links = 0; !ahead.empty();) {
    if (!userMayAccess(credentials, current.get(), FileAccess::Search)) return fail(Errno::AccessDenied);
    FileDescriptor next = QD_TRY(openStep(current.get(), ahead.back()));
    ahead.pop_back();
    const FileStatus status = QD_TRY(fileStatus(next.get()));
    if (!S_ISLNK(status.st_mode)) {
      // Only the last component may be something other than a directory.
      if (!ahead.empty() && !S_ISDIR(status.st_mode)) return fail(Errno::NotDirectory);
      current = std::move(next);
      continue;
    }
    // The fortieth link is still followed; the next one is refused, which also ends loops.
    if (++links > kMaxLinks) return fail(Errno::LinkLoop);
    const std::string target = QD_TRY(targetOf(next.get()));
    // `current` is still the link's directory, where a relative target starts. With "b" ahead, a
    // link to "c/d" leaves "c", "d", "b" to walk; an absolute target restarts at the root.
    pushComponents(target, ahead);
    if (target.starts_with('/')) current = QD_TRY(openStep(AT_FDCWD, "/"));
  }
  return current;
}

}  // namespace

// A device that does not exist yet will belong to whoever makes it.
bool isTrustedUser(uid_t user) { return user == 0 || user == deviceOwner().value_or(::geteuid()); }

bool userMayAccess(const Credentials& credentials, int descriptor, FileAccess access) {
  const auto status = fileStatus(descriptor);
  if (!status || describesProcesses(descriptor)) return false;
  if (credentials.user == 0) return true;

  auto wanted = static_cast<mode_t>(access);
  // Reading a directory thus needs bits 4 + 1 = 5, and writing 2 + 1 = 3.
  if (S_ISDIR(status->st_mode)) wanted |= static_cast<mode_t>(FileAccess::Search);
  // The owner's bits alone decide for the owner: mode 0070 refuses the owner even where the group
  // would pass.
  if (credentials.user == status->st_uid) return (status->st_mode >> kOwnerShift & wanted) == wanted;
  const int shift = isMember(credentials, status->st_gid) ? kGroupShift : 0;
  // With mode 0640, a group member's read gives 064 & 4 = 4 and passes; another user's gives 0.
  // Under an access control list the group bits are a mask, not the group's rights, so they cannot
  // be relied on.
  return (status->st_mode >> shift & wanted) == wanted && !hasAccessControlList(descriptor);
}

Result<OpenedFile> openAsUser(const Credentials& credentials, const std::string& path, FileAccess access) {
  // walk() starts at "/" regardless, so a relative path would be taken for an absolute one.
  if (!path.starts_with('/')) return fail(Errno::InvalidArgument);
  const FileDescriptor found = QD_TRY(walk(credentials, path));
  if (!userMayAccess(credentials, found.get(), access)) return fail(Errno::AccessDenied);

  // Merely opening a pipe or a device can block, or have effects.
  const mode_t mode = QD_TRY(fileStatus(found.get())).st_mode;
  if (!S_ISREG(mode) && !S_ISDIR(mode)) return fail(Errno::NotSupported);

  // Opening through the descriptor reaches the file that was judged, with no second lookup of its
  // name.
  const std::string handle = descriptorPath(found.get());
  const int flags = S_ISREG(mode) && access == FileAccess::Write ? O_WRONLY : O_RDONLY;
  FileDescriptor file = QD_TRY(openAt(AT_FDCWD, handle, flags));
  std::string realPath = QD_TRY(readSymbolicLink(handle));
  return OpenedFile{std::move(file), std::move(realPath)};
}

}  // namespace quodra
