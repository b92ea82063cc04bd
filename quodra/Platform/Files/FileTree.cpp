#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Files/ExtendedAttributes.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// Every level of a walk holds descriptors and stack, so a tree from outside must not be able to choose the depth.
constexpr int kDepthLimit = 256;
constexpr size_t kCopyChunk = size_t{256} << 10;
constexpr mode_t kPermissionBits = 0777;

Result<FileStatus> statusAt(int directory, const std::string& name) {
  FileStatus status;
  if (::fstatat(directory, systemPath(name), &status, AT_SYMLINK_NOFOLLOW) != 0) return failWithErrno();
  return status;
}

Result<FileDescriptor> openSubdirectory(int directory, const std::string& name) {
  return openAt(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// Opens a file or directory for reading, and anything else without touching it: opening a device has effects.
Result<FileDescriptor> openItem(int directory, const std::string& name) {
  const mode_t mode = QD_TRY(statusAt(directory, name)).st_mode;
  const int access = S_ISREG(mode) || S_ISDIR(mode) ? O_RDONLY | O_NONBLOCK : O_PATH;
  return openAt(directory, name, access | O_NOFOLLOW);
}

// What a copy made of one item of its source, so that a move removes that and nothing that came later.
struct CopiedItem {
  std::string name;
  dev_t device;
  ino_t inode;
  timespec changed;
  bool isDirectory;
  std::vector<CopiedItem> children;
};

bool isSameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

class TreeCopier {
 public:
  // With `record`, the items copied are noted there.
  explicit TreeCopier(const CopyOptions& options, std::vector<CopiedItem>* record = nullptr)
      : _options(options), _record(record) {}

  // False when the copy failed before it made anything, so that whatever has the destination's name is not ours.
  bool madeDestination() const { return _madeDestination; }

  Result<> copy(int source, int directory, const std::string& name) {
    return copy(source, directory, name, 0, _record);
  }

 private:
  Result<> copy(int source, int directory, const std::string& name, int depth, std::vector<CopiedItem>* record) {
    if (depth > kDepthLimit) return fail(Errno::LinkLoop);
    const FileStatus status = QD_TRY(fileStatus(source));
    if (S_ISLNK(status.st_mode) && _options.links == LinksInCopy::LeaveOut) {
      if (depth == 0) return fail(Errno::NotSupported);
      return {};
    }
    if (_options.admit) QD_TRY(_options.admit(source, status));
    QD_TRY(take(1, 0));
    CopiedItem item{name, status.st_dev, status.st_ino, status.st_ctim, S_ISDIR(status.st_mode), {}};
    switch (status.st_mode & S_IFMT) {
      case S_IFREG: QD_TRY(copyFile(source, status, directory, name)); break;
      case S_IFDIR:
        QD_TRY(copyDirectory(source, status, directory, name, depth, record ? &item.children : nullptr));
        break;
      case S_IFLNK: QD_TRY(copyLink(source, directory, name)); break;
      default: return fail(Errno::NotSupported);
    }
    if (record) record->push_back(std::move(item));
    return {};
  }

  // Counts what is about to be made against the allowance.
  Result<> take(uint64_t files, uint64_t bytes) {
    _made.files += files;
    _made.bytes += bytes;
    const std::optional<CopyAllowance>& allowance = _options.allowance;
    if (allowance && (_made.files > allowance->files || _made.bytes > allowance->bytes))
      return fail(Errno::QuotaExceeded);
    return {};
  }

  // Reads in chunks to the end, whatever the length was when it was looked at, but never past the allowance: one byte
  // beyond it is enough to know.
  Result<> copyFile(int source, const FileStatus& status, int directory, const std::string& name) {
    FileDescriptor file = QD_TRY(openAt(directory, name, O_WRONLY | O_CREAT | O_EXCL, kPrivateFileMode));
    _madeDestination = true;
    for (uint64_t offset = 0;;) {
      uint64_t length = std::min<uint64_t>(kCopyChunk, status.st_size + 1);
      if (_options.allowance) length = std::min(length, _options.allowance->bytes - _made.bytes + 1);
      const Bytes chunk = QD_TRY(readAt(source, offset, length));
      if (chunk.empty()) break;
      QD_TRY(take(0, chunk.size()));
      QD_TRY(writeAll(file.get(), chunk));
      offset += chunk.size();
      if (_options.progress) QD_TRY(_options.progress(_made.bytes));
    }
    QD_TRY(finish(source, status, file.get()));
    return closeFile(std::move(file));
  }

  Result<> copyDirectory(int source, const FileStatus& status, int directory, const std::string& name, int depth,
                         std::vector<CopiedItem>* record) {
    if (_topOfCopy && _topOfCopy->st_dev == status.st_dev && _topOfCopy->st_ino == status.st_ino) {
      return fail(Errno::InvalidArgument);  // The destination lies inside the source.
    }
    QD_TRY(writingCall(WriteOperation::MakeDirectory,
                       [&] { return ::mkdirat(directory, systemPath(name), kPrivateDirectoryMode); }));
    _madeDestination = true;
    const FileDescriptor made = QD_TRY(openSubdirectory(directory, name));
    if (!_topOfCopy) _topOfCopy = QD_TRY(fileStatus(made.get()));

    const auto names = QD_TRY(listDirectory(source));
    for (const std::string& child : names) {
      // What has gone since the listing, as a file saved under a passing name does, is not part of the copy.
      Result<FileDescriptor> item = openItem(source, child);
      if (item.is(Errno::NoSuchFile)) continue;
      QD_TRY(copy(QD_TRY(std::move(item)).get(), made.get(), child, depth + 1, record));
    }
    return finish(source, status, made.get());
  }

  Result<> copyLink(int source, int directory, const std::string& name) {
    const std::string target = QD_TRY(readSymbolicLink("", source));
    QD_TRY(writingCall(WriteOperation::Link, [&] { return ::symlinkat(target.c_str(), directory, systemPath(name)); }));
    _madeDestination = true;
    return {};
  }

  // The permissions come last, since they may forbid the writes before them.
  Result<> finish(int source, const FileStatus& status, int destination) const {
    const timespec times[] = {status.st_atim, status.st_mtim};
    QD_TRY(copyExtendedAttributes(source, destination));
    QD_TRY(writingCall(WriteOperation::SetAttribute, [&] { return ::futimens(destination, times); }));
    const mode_t mode = _options.permissions ? _options.permissions(status) : status.st_mode;
    QD_TRY(writingCall(WriteOperation::SetAttribute, [&] { return ::fchmod(destination, mode & kPermissionBits); }));
    return _options.durable ? syncFile(destination) : Result<>();
  }

  const CopyOptions& _options;
  std::vector<CopiedItem>* const _record;
  std::optional<FileStatus> _topOfCopy;
  CopyAllowance _made;
  bool _madeDestination = false;
};

Result<> removeItem(int directory, const std::string& name, int depth);

Result<> emptyDirectory(int parent, const std::string& name, const FileStatus& status, int depth) {
  // A read-only directory cannot be emptied. Where the mode cannot be changed, the removals report it.
  if ((status.st_mode & S_IRWXU) != S_IRWXU) ::fchmodat(parent, systemPath(name), S_IRWXU, AT_SYMLINK_NOFOLLOW);
  const FileDescriptor directory = QD_TRY(openSubdirectory(parent, name));
  const auto names = QD_TRY(listDirectory(directory.get()));
  for (const std::string& child : names) QD_TRY(removeItem(directory.get(), child, depth + 1));
  return {};
}

Result<> removeItem(int directory, const std::string& name, int depth) {
  if (depth > kDepthLimit) return fail(Errno::LinkLoop);
  const auto remove = [&]() -> Result<> {
    const FileStatus status = QD_TRY(statusAt(directory, name));
    const bool isDirectory = S_ISDIR(status.st_mode);
    if (isDirectory) QD_TRY(emptyDirectory(directory, name, status, depth));
    return writingCall(WriteOperation::Remove,
                       [&] { return ::unlinkat(directory, systemPath(name), isDirectory ? AT_REMOVEDIR : 0); });
  };
  auto removed = remove();
  if (removed.is(Errno::NoSuchFile)) return {};
  return removed;
}

// Removes of the source what a move copied and what has not changed since, children first; anything else stays, and
// so does each directory that still holds something. The first reason why something stayed is kept.
void removeCopied(int directory, const CopiedItem& item, std::optional<Error>& reason) {
  const auto keep = [&reason](Error why) {
    if (!reason) reason = std::move(why);
  };
  const Result<FileStatus> status = statusAt(directory, item.name);
  if (!status) {
    if (!status.is(Errno::NoSuchFile)) keep(status.error());
    return;
  }
  const auto isCopied = [&item](const FileStatus& now) {
    return now.st_dev == item.device && now.st_ino == item.inode;
  };
  // A directory changes as its entries go; a file that changed holds what the copy lacks.
  if (!isCopied(*status) || (!item.isDirectory && !isSameTime(status->st_ctim, item.changed)))
    return keep(makeError(Errno::Busy));
  FileDescriptor opened;
  if (item.isDirectory) {
    Result<FileDescriptor> folder = openSubdirectory(directory, item.name);
    const Result<FileStatus> own = folder ? fileStatus(folder->get()) : fail(folder.error());
    if (!own) return keep(own.error());
    if (!isCopied(*own)) return keep(makeError(Errno::Busy));
    opened = std::move(*folder);
    // A read-only directory cannot be emptied; one that stays gets its mode back.
    if ((own->st_mode & S_IRWXU) != S_IRWXU) ::fchmod(opened.get(), own->st_mode | S_IRWXU);
    for (const CopiedItem& child : item.children) removeCopied(opened.get(), child, reason);
  }
  const Result<> removed = writingCall(WriteOperation::Remove, [&] {
    return ::unlinkat(directory, systemPath(item.name), item.isDirectory ? AT_REMOVEDIR : 0);
  });
  if (removed || removed.is(Errno::NoSuchFile)) return;
  keep(removed.error());
  if (opened) ::fchmod(opened.get(), status->st_mode & ALLPERMS);
}

Result<uint64_t> sizeOfItem(int parent, const std::string& name, int depth) {
  if (depth > kDepthLimit) return fail(Errno::LinkLoop);
  const FileStatus status = QD_TRY(statusAt(parent, name));
  if (!S_ISDIR(status.st_mode)) return S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;

  const FileDescriptor directory = QD_TRY(openSubdirectory(parent, name));
  const auto names = QD_TRY(listDirectory(directory.get()));
  uint64_t total = 0;
  for (const std::string& child : names) {
    const auto size = sizeOfItem(directory.get(), child, depth + 1);
    if (!size && !size.is(Errno::NoSuchFile)) return size;  // Files come and go in a container in use.
    total += size.value_or(0);
  }
  return total;
}

// Visits the regular files and the directories, each directory after what is in it.
Result<> visitOpenItems(int parent, const std::string& name, int depth, FunctionRef<Result<>(int)> visit) {
  if (depth > kDepthLimit) return fail(Errno::LinkLoop);
  const FileDescriptor item = QD_TRY(openItem(parent, name));
  const mode_t mode = QD_TRY(fileStatus(item.get())).st_mode;
  if (S_ISDIR(mode)) {
    const auto names = QD_TRY(listDirectory(item.get()));
    for (const std::string& child : names) QD_TRY(visitOpenItems(item.get(), child, depth + 1, visit));
  }
  return S_ISDIR(mode) || S_ISREG(mode) ? visit(item.get()) : Result<>();
}

// Only a hint: whatever goes wrong is reported by the sync that follows.
Result<> startWritingOut(int descriptor) {
  ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
  return {};
}

// A final "/" would make the system follow a link in the last component.
std::string itemPath(const std::string& path) { return std::string(withoutTrailingSlashes(path)); }

}  // namespace

Result<> copyTree(const std::string& source, const std::string& destination, const CopyOptions& options) {
  const FileDescriptor item = QD_TRY(openItem(AT_FDCWD, itemPath(source)));
  return copyTreeAt(item.get(), AT_FDCWD, itemPath(destination), options);
}

Result<> copyTreeAt(int source, int destinationDirectory, const std::string& name, const CopyOptions& options) {
  TreeCopier copier(options);
  auto copied = copier.copy(source, destinationDirectory, name);
  if (!copied && copier.madeDestination()) removeTreeAt(destinationDirectory, name).ignore();
  return copied;
}

Result<MoveOutcome> moveTreeAt(int sourceDirectory, const std::string& sourceName, int source, int destinationDirectory,
                               const std::string& name, const CopyOptions& options, bool mayRename) {
  if (mayRename) {
    const auto renamed = writingCall(WriteOperation::Rename, [&] {
      return ::renameat2(sourceDirectory, systemPath(sourceName), destinationDirectory, systemPath(name),
                         RENAME_NOREPLACE);
    });
    if (renamed) return MoveOutcome{};
    if (!renamed.is(Errno::CrossDevice)) return fail(renamed.error());
  }
  std::vector<CopiedItem> copied;
  TreeCopier copier(options, &copied);
  if (auto made = copier.copy(source, destinationDirectory, name); !made) {
    if (copier.madeDestination()) removeTreeAt(destinationDirectory, name).ignore();
    return fail(made.error());
  }
  MoveOutcome outcome;
  copied.front().name = sourceName;
  removeCopied(sourceDirectory, copied.front(), outcome.sourceLeft);
  return outcome;
}

Result<FileDescriptor> makeDirectoriesAt(int directory, std::string_view relativePath, mode_t mode) {
  FileDescriptor current = QD_TRY(openAt(directory, ".", O_RDONLY | O_DIRECTORY));
  for (const auto component : pathComponents(relativePath)) {
    const std::string name(component);
    if (name == "..") return fail(Errno::InvalidArgument);
    if (name == ".") continue;
    auto next = openSubdirectory(current.get(), name);
    if (next.is(Errno::NoSuchFile)) {
      const auto made =
          writingCall(WriteOperation::MakeDirectory, [&] { return ::mkdirat(current.get(), systemPath(name), mode); });
      if (!made && !made.is(Errno::Exists)) return fail(made.error());
      next = openSubdirectory(current.get(), name);
    }
    current = QD_TRY(std::move(next));
  }
  return current;
}

Result<> syncTree(const std::string& path) {
  QD_TRY(visitOpenItems(AT_FDCWD, itemPath(path), 0, [](int item) { return startWritingOut(item); }));
  return visitOpenItems(AT_FDCWD, itemPath(path), 0, [](int item) { return syncFile(item); });
}

Result<> removeTree(const std::string& path) { return removeTreeAt(AT_FDCWD, itemPath(path)); }

Result<> removeTreeAt(int directory, const std::string& name) { return removeItem(directory, name, 0); }

Result<uint64_t> treeSize(const std::string& path) { return sizeOfItem(AT_FDCWD, itemPath(path), 0); }

}  // namespace quodra
