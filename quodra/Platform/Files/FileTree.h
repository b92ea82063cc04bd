// Copying, removing and measuring a file or a whole tree. The walks go from descriptor to descriptor and follow no
// link, so a tree that changes under them cannot lead them outside it. Any thread may call anything here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra {

// What a copy may make at most: items (files, directories and links alike) and bytes of the files.
struct CopyAllowance {
  uint64_t files = 0;
  uint64_t bytes = 0;

  bool operator==(const CopyAllowance&) const = default;
};

enum class LinksInCopy {
  Copy,      // as links, never followed
  LeaveOut,  // for a copy that goes to someone who must not be handed a link of another's
};

struct CopyOptions {
  // Judges each item before anything of it is copied; an error ends the copy. The descriptor is the one that will be
  // read (for a link, a path-only descriptor of the link).
  std::function<Result<>(int descriptor, const FileStatus& status)> admit = nullptr;

  // Told the number of bytes copied so far, as it grows; an error ends the copy.
  std::function<Result<>(uint64_t bytesCopied)> progress = nullptr;

  // The permissions of an item's copy, in place of the item's own.
  std::function<mode_t(const FileStatus& status)> permissions = nullptr;

  // Past it the copy fails with POSIX 69. No file is read further than the allowance, however large it is or grows.
  std::optional<CopyAllowance> allowance = std::nullopt;

  // A link left out of a tree is not made; a link to be copied alone is refused with POSIX 45.
  LinksInCopy links = LinksInCopy::Copy;

  // Whether each file and directory reaches the disk before the copy returns.
  bool durable = false;
};

// Copies regular files, directories and links (as links) with their permissions, modification times and user
// attributes, but never a set-id bit; any other kind of file is an error. The destination must not exist, and does not
// exist after a failure.
Result<> copyTree(const std::string& source, const std::string& destination, const CopyOptions& options = {});

// The same from a file or directory that is open for reading, to a name in an open directory.
Result<> copyTreeAt(int source, int destinationDirectory, const std::string& name, const CopyOptions& options = {});

// How a move ended once its copy was whole. The copy stays whatever becomes of the source.
struct MoveOutcome {
  // Why some of the source is still where it was: something in it was added or changed after it was copied (POSIX 66 or
  // 16), or a removal failed. Nothing of the source is lost: what was removed is in the copy, and the rest is left.
  std::optional<Error> sourceLeft;
};

// Moves the item `sourceName` of an open directory, open itself as `source`, to a name in another. It is renamed when
// `mayRename` and both lie on one volume; otherwise it is copied, and then what was copied of the source is removed,
// and only what has not changed since. A failed copy leaves the source untouched and nothing at the destination.
Result<MoveOutcome> moveTreeAt(int sourceDirectory, const std::string& sourceName, int source, int destinationDirectory,
                               const std::string& name, const CopyOptions& options = {}, bool mayRename = true);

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
