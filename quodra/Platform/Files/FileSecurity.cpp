/*
 * Reads the model's mode, owner and access list once, then puts the same ones on each item of the
 * tree, stopping at the first error with earlier changes left in place.
 */
#include <linux/limits.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include <quodra/Platform/Files/FileSecurity.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr const char* kAccessListAttribute = "system.posix_acl_access";

// Empty for a file that has none.
Bytes accessListOf(const std::string& path) {
  // The kernel's upper limit for a value, so one call gets the whole list without asking its size
  // first.
  Bytes list(XATTR_SIZE_MAX);
  const ssize_t size = ::lgetxattr(systemPath(path), kAccessListAttribute, list.data(), list.size());
  list.resize(size < 0 ? 0 : size);
  return list;
}

Result<> apply(const FileStatus& model, ByteView accessList, const std::string& path) {
  // Children come first, since the new mode or owner may bar this process from the directory.
  if (directoryExists(path, Links::NoFollow)) {
    for (const std::string& name : QD_TRY(listDirectory(path)))
      QD_TRY(apply(model, accessList, appendingPathComponent(path, name)));
  }
  // Masks out set-id and sticky bits: 04755 becomes 0755. A chmod after the list is set would
  // alter its mask entry.
  QD_TRY(setFileMode(path, model.st_mode & ACCESSPERMS));
  if (!accessList.empty() &&
      ::lsetxattr(path.c_str(), kAccessListAttribute, accessList.data(), accessList.size(), 0) != 0 && errno != ENOTSUP)
    return failWithErrno();
  // Comes last because an unprivileged process cannot change the mode or list of a file it no
  // longer owns.
  if (::lchown(path.c_str(), model.st_uid, model.st_gid) != 0 && errno != EPERM) return failWithErrno();
  return {};
}

}  // namespace

Result<> copyFileSecurityToTree(const std::string& model, const std::string& tree) {
  return apply(QD_TRY(fileStatus(model)), accessListOf(model), tree);
}

}  // namespace quodra
