// Opening files on behalf of another user, so that a service never lends its own rights to a peer. Any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/FileDescriptor.h>

namespace quodra {

struct Credentials {
  uid_t user;
  gid_t group;
  std::vector<gid_t> supplementaryGroups = {};

  bool operator==(const Credentials&) const = default;
};

// Whether the user is the root's owner or user 0.
QD_EXPORT bool isTrustedUser(uid_t user);

// The values are the permission bits. For a directory, writing means making and removing entries.
enum class FileAccess : mode_t { Search = 1, Write = 2, Read = 4 };

// Whether the user has this access to the open file, leaving aside the way to it. A file with an access control list
// is granted only to its owner and to user 0.
QD_EXPORT bool userMayAccess(const Credentials& credentials, int descriptor, FileAccess access);

struct OpenedFile {
  FileDescriptor descriptor;
  std::string path;  // With every link, "." and ".." resolved.
};

// Opens an existing regular file or directory, if the user could have. The absolute path is walked one descriptor at a
// time, so the file that was judged is the file that is returned, whatever is renamed meanwhile. A refusal is
// Errno::AccessDenied. A directory is always opened for reading.
QD_EXPORT Result<OpenedFile> openAsUser(const Credentials& credentials, const std::string& path, FileAccess access);

}  // namespace quodra
