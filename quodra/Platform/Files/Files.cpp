#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// Nearly every path is canonical already. This shows that in one walk, where realpath() takes one for each component.
bool isKnownCanonical(const std::string& path) {
  if (!path.starts_with('/') || path != standardizedPath(path)) return false;
  const open_how how{.flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_NO_SYMLINKS};
  const long descriptor = ::syscall(SYS_openat2, AT_FDCWD, systemPath(path), &how, sizeof how);
  return static_cast<bool>(FileDescriptor(static_cast<int>(descriptor)));
}

int openFlags(Links links) { return links == Links::NoFollow ? O_NOFOLLOW : 0; }

unsigned renameFlags(RenameMode mode) {
  if (mode == RenameMode::Replace) return 0;
  return mode == RenameMode::Exclusive ? RENAME_NOREPLACE : RENAME_EXCHANGE;
}

std::string parentDirectory(const std::string& path) {
  std::string parent(deletingLastPathComponent(path));
  return parent.empty() ? "." : parent;
}

// Tries random names until `make` finds one that is free, and leaves that one in the template.
template <typename Make>
auto makeUnique(std::string& pathTemplate, Make make) -> decltype(make()) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz234567";
  static constexpr int kAttempts = 100;
  const size_t start = pathTemplate.find_last_not_of('X') + 1;
  for (int attempt = 1;; ++attempt) {
    for (char& letter : std::span(pathTemplate).subspan(start)) letter = kLetters[::arc4random() % kLetters.size()];
    auto made = make();
    if (!made.is(Errno::Exists) || attempt == kAttempts) return made;
  }
}

// Opens a regular file for reading, and answers its status as it was taken for that check.
Result<FileDescriptor> openRegularFile(const std::string& path, Links links, FileStatus& status) {
  FileDescriptor file = QD_TRY(openAt(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | openFlags(links)));
  status = QD_TRY(fileStatus(file.get()));
  if (!S_ISREG(status.st_mode)) return fail(S_ISDIR(status.st_mode) ? Errno::IsDirectory : Errno::InvalidArgument);
  return file;
}

// Reads up to `length` bytes at `offset`, and stops as soon as `enough` of them are in.
Result<Bytes> readUntil(int descriptor, uint64_t offset, size_t length, size_t enough) {
  Bytes bytes(length);
  size_t filled = 0;
  while (filled < enough) {
    const ssize_t count = QD_TRY(checkedCall(
        [&] { return ::pread(descriptor, &bytes[filled], length - filled, static_cast<off_t>(offset + filled)); }));
    if (count == 0) break;
    filled += count;
  }
  bytes.resize(filled);
  return bytes;
}

Result<Bytes> readWholeFile(int descriptor, const FileStatus& status, size_t limit) {
  // The stated size is only a hint: the file may grow, and the kernel's own files state none. A file that has given
  // all of its stated size in one read is taken to be at its end; one more read would only have shown that.
  static constexpr size_t kChunk = 4096;
  const auto statedSize = static_cast<uint64_t>(status.st_size);
  if (statedSize > limit) return fail(Errno::FileTooLarge);

  // A file that states no size is read a chunk at a time from the start, not probed for its first byte.
  size_t wanted = statedSize > 0 ? statedSize + 1 : kChunk;
  Bytes contents = QD_TRY(readUntil(descriptor, 0, wanted, statedSize > 0 ? statedSize : wanted));
  while (contents.size() == wanted) {
    if (contents.size() > limit) return fail(Errno::FileTooLarge);
    const size_t more = std::max(kChunk, contents.size());
    append(contents, QD_TRY(readAt(descriptor, contents.size(), more)));
    wanted += more;
  }
  if (contents.size() > limit) return fail(Errno::FileTooLarge);
  return contents;
}

}  // namespace

Result<FileStatus> fileStatus(const std::string& path, Links links) {
  FileStatus status;
  const int flags = links == Links::NoFollow ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(AT_FDCWD, systemPath(path), &status, flags) != 0) return failWithErrno();
  return status;
}

Result<FileStatus> fileStatus(int descriptor) {
  FileStatus status;
  if (::fstat(descriptor, &status) != 0) return failWithErrno();
  return status;
}

bool fileExists(const std::string& path, Links links) { return fileStatus(path, links).has_value(); }

bool directoryExists(const std::string& path, Links links) {
  const auto status = fileStatus(path, links);
  return status && S_ISDIR(status->st_mode);
}

Result<std::string> canonicalPath(const std::string& path) {
  if (isKnownCanonical(path)) return path;
  char resolved[PATH_MAX];
  if (!::realpath(systemPath(path), resolved)) return failWithErrno();
  return std::string(resolved);
}

std::string resolvedPath(const std::string& path) {
  if (auto canonical = canonicalPath(path.empty() ? "." : path)) return *std::move(canonical);
  if (path.empty() || path == "/") return "/";
  return appendingPathComponent(resolvedPath(std::string(deletingLastPathComponent(path))), lastPathComponent(path));
}

Result<std::string> readSymbolicLink(const std::string& path, int directory) {
  char target[PATH_MAX];
  const ssize_t length = ::readlinkat(directory, systemPath(path), target, sizeof target);
  if (length < 0) return failWithErrno();
  return std::string(target, length);
}

namespace {

// Read straight from the descriptor: a directory stream would first look at it and set its flags again, three calls
// more for every listing.
Result<std::vector<std::string>> namesFromDescriptor(const FileDescriptor& directory) {
  constexpr size_t kBufferSize = 32 * 1024;
  const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  std::vector<std::string> names;
  while (true) {
    const ssize_t length = ::getdents64(directory.get(), buffer.get(), kBufferSize);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return failWithErrno();
    if (length == 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* const entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  return namesFromDescriptor(QD_TRY(openDirectory(path)));
}

Result<std::vector<std::string>> listOpenedDirectory(FileDescriptor directory) {
  return namesFromDescriptor(directory);
}

Result<std::vector<std::string>> listDirectory(int descriptor) {
  // The caller keeps its descriptor and its position, so the listing reads one of its own.
  return namesFromDescriptor(QD_TRY(openAt(descriptor, ".", O_RDONLY | O_DIRECTORY)));
}

Result<FileDescriptor> openDirectory(const std::string& path, Links links) {
  return openAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | openFlags(links));
}

Result<FileDescriptor> openDirectoryToList(const std::string& path, Links links) {
  static std::atomic<bool> isRefused = false;
  const int flags = O_RDONLY | O_DIRECTORY | openFlags(links);
  if (!isRefused.load(std::memory_order_relaxed)) {
    Result<FileDescriptor> opened = openAt(AT_FDCWD, path, flags | O_NOATIME);
    if (!opened.is(Errno::NotPermitted)) return opened;
    isRefused.store(true, std::memory_order_relaxed);
  }
  return openAt(AT_FDCWD, path, flags);
}

Result<FileDescriptor> openForReading(const std::string& path, Links links) {
  FileStatus status;
  return openRegularFile(path, links, status);
}

Result<FileDescriptor> openForReading(const std::string& path, FileStatus& status, Links links) {
  return openRegularFile(path, links, status);
}

Result<Bytes> readFile(const std::string& path, size_t limit) {
  FileStatus status;
  const FileDescriptor file = QD_TRY(openRegularFile(path, Links::Follow, status));
  return readWholeFile(file.get(), status, limit);
}

Result<Bytes> readFile(int descriptor, size_t limit) {
  return readWholeFile(descriptor, QD_TRY(fileStatus(descriptor)), limit);
}

Result<Bytes> readAt(int descriptor, uint64_t offset, size_t length) {
  return readUntil(descriptor, offset, length, length);
}

Result<FileDescriptor> createFile(const std::string& path, mode_t mode) {
  FileDescriptor file = QD_TRY(openAt(AT_FDCWD, path, O_RDWR | O_CREAT | O_EXCL, mode));
  ::fchmod(file.get(), mode);  // Undoes the umask. Where that fails, the file is only more private than asked.
  return file;
}

Result<FileDescriptor> openForAppending(const std::string& path, mode_t mode) {
  return openAt(AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, mode);
}

Result<> writeAll(int descriptor, ByteView bytes) {
  QD_TRY(admitWrite(WriteOperation::Write));
  return writeAllUnwatched(descriptor, bytes);
}

Result<> resizeFile(int descriptor, uint64_t length) {
  const auto end = static_cast<off_t>(length);
  QD_TRY(writingCall(WriteOperation::Resize, [&] { return ::ftruncate(descriptor, end); }));
  int number = end > 0 ? EINTR : 0;
  while (number == EINTR) number = ::posix_fallocate(descriptor, 0, end);
  if (number != 0) return fail(translateErrno(number));
  return {};
}

Result<> syncFile(int descriptor) {
  return writingCall(WriteOperation::Sync, [&] { return ::fsync(descriptor); });
}

void startWritingBack(int descriptor, uint64_t offset, uint64_t length) {
  ::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

Result<> syncDirectory(const std::string& path) {
  const FileDescriptor directory = QD_TRY(openDirectory(path));
  return syncFile(directory.get());
}

Result<> closeFile(FileDescriptor descriptor) {
  QD_TRY(admitWrite(WriteOperation::Close));
  // An interrupted close has closed the descriptor all the same, and must not be tried again.
  if (::close(descriptor.release()) != 0 && errno != EINTR) return failWithErrno();
  return {};
}

Result<> renameFile(const std::string& from, const std::string& to, RenameMode mode) {
  return writingCall(WriteOperation::Rename, [&] {
    return ::renameat2(AT_FDCWD, systemPath(from), AT_FDCWD, systemPath(to), renameFlags(mode));
  });
}

Result<> removeFile(const std::string& path) {
  return writingCall(WriteOperation::Remove, [&] { return std::remove(systemPath(path)); });
}

Result<> setFileMode(const std::string& path, mode_t mode) {
  return writingCall(WriteOperation::SetAttribute, [&] { return ::chmod(systemPath(path), mode); });
}

Result<> makeSymbolicLink(const std::string& target, const std::string& path) {
  return writingCall(WriteOperation::Link, [&] { return ::symlink(systemPath(target), systemPath(path)); });
}

Result<> makeDirectory(const std::string& path, mode_t mode) {
  QD_TRY(writingCall(WriteOperation::MakeDirectory, [&] { return ::mkdir(systemPath(path), mode); }));
  // Undoes the umask, through a descriptor in case a link has taken the directory's place.
  if (const auto directory = openDirectory(path, Links::NoFollow)) ::fchmod(directory->get(), mode);
  return {};
}

Result<> makeDirectories(const std::string& path, mode_t mode) {
  if (directoryExists(path)) return {};
  if (const std::string parent = parentDirectory(path); parent != path) QD_TRY(makeDirectories(parent, mode));
  auto made = makeDirectory(path, mode);
  if (made.is(Errno::Exists) && directoryExists(path)) return {};  // Somebody else was quicker.
  return made;
}

Result<UniqueFile> makeUniqueFile(std::string pathTemplate) {
  FileDescriptor file = QD_TRY(makeUnique(pathTemplate, [&] { return createFile(pathTemplate); }));
  return UniqueFile{std::move(pathTemplate), std::move(file)};
}

Result<std::string> makeUniqueDirectory(std::string pathTemplate) {
  QD_TRY(makeUnique(pathTemplate, [&] { return makeDirectory(pathTemplate, kPrivateDirectoryMode); }));
  return pathTemplate;
}

Result<> writeFileAtomically(const std::string& path, ByteView contents, mode_t mode) {
  const std::string directory = parentDirectory(path);
  std::string temporary = appendingPathComponent(directory, ".writing-XXXXXXXXXXXX");
  FileDescriptor file = QD_TRY(makeUnique(temporary, [&] { return createFile(temporary, mode); }));

  const auto replace = [&]() -> Result<> {
    QD_TRY(writeAll(file.get(), contents));
    QD_TRY(syncFile(file.get()));
    QD_TRY(closeFile(std::move(file)));
    return renameFile(temporary, path);
  };
  if (auto replaced = replace(); !replaced) {
    removeFile(temporary).ignore();
    return replaced;
  }
  // The new contents are in place and cannot be taken back, so a failure here is not one of the write.
  syncDirectory(directory).ignore();
  return {};
}

Result<> writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode) {
  return writeFileAtomically(path, asBytes(contents), mode);
}

}  // namespace quodra
