// Copying, removing and measuring a file or a whole tree. The walks go from descriptor to descriptor and follow no
// link, so a tree that changes under them cannot lead them outside it. Any thread may call anything here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra {

struct CopyOptions {
  // Judges each item before anything of it is copied; an error ends the copy. The descriptor is the one that will be
  // read (for a link, a path-only descriptor of the link).
  std::function<Result<>(int descriptor, const FileStatus& status)> admit = nullptr;

  // Told the number of bytes copied so far, as it grows; an error ends the copy.
  std::function<Result<>(uint64_t bytesCopied)> progress = nullptr;

  // The permissions of an item's copy, in place of the item's own.
  std::function<mode_t(const FileStatus& status)> permissions = nullptr;

  // Whether each file and directory reaches the disk before the copy returns.
  bool durable = false;
};

// Copies regular files, directories and links (as links) with their permissions, modification times and user
// attributes, but never a set-id bit; any other kind of file is an error. The destination must not exist, and does not
// exist after a failure.
Result<> copyTree(const std::string& source, const std::string& destination, const CopyOptions& options = {});

// The same from a file or directory that is open for reading, to a name in an open directory.
Result<> copyTreeAt(int source, int destinationDirectory, const std::string& name, const CopyOptions& options = {});

// Opens the directory at a relative path below an open one, making whatever is missing of it with this mode. It
// follows no link and refuses "..", so it stays below `directory`.
Result<FileDescriptor> makeDirectoriesAt(int directory, std::string_view relativePath,
                                         mode_t mode = kSharedDirectoryMode);

// Returns when all of a tree has reached the disk. Its files are written out together, which is much faster than a
// durable copy when there are many.
Result<> syncTree(const std::string& path);

// Removing what is not there succeeds.
Result<> removeTree(const std::string& path);
Result<> removeTreeAt(int directory, const std::string& name);

// The sum of the lengths of the regular files.
Result<uint64_t> treeSize(const std::string& path);

}  // namespace quodra
