// Files and folders by path: reading, and the small set of writing operations that everything else is made of. Each
// write passes the seam of FileFaults.h. Failures are POSIX errors; a path that holds a zero byte names no file.
// Any thread may call anything here.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FileDescriptor.h>

namespace quodra {

using FileStatus = struct stat;

// Whether a symbolic link in the last component of a path stands for its target or for itself.
enum class Links { Follow, NoFollow };

inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateDirectoryMode = 0700;
inline constexpr mode_t kSharedFileMode = 0644;
inline constexpr mode_t kSharedDirectoryMode = 0755;
inline constexpr size_t kDefaultReadLimit = size_t{256} << 20;

// The path for a system call: the empty path, which names nothing, when a zero byte would cut it short.
inline const char* systemPath(const std::string& path) {
  return path.find('\0') == std::string::npos ? path.c_str() : "";
}

// ---- Asking

Result<FileStatus> fileStatus(const std::string& path, Links links = Links::NoFollow);
Result<FileStatus> fileStatus(int descriptor);
bool fileExists(const std::string& path, Links links = Links::NoFollow);
bool directoryExists(const std::string& path, Links links = Links::Follow);

// The absolute path with every link, "." and ".." resolved. The file must exist.
Result<std::string> canonicalPath(const std::string& path);
Result<std::string> readSymbolicLink(const std::string& path, int directory = AT_FDCWD);

// Resolves as much of the path as exists, so that the answer is the same before and after the rest is made.
std::string resolvedPath(const std::string& path);

// A short path that leads to an open file, whatever has become of its name.
inline std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// The names in a directory, without "." and "..", in byte order.
Result<std::vector<std::string>> listDirectory(const std::string& path);
Result<std::vector<std::string>> listDirectory(int descriptor);
// The same for a directory that the caller has just opened, and hands over unread.
Result<std::vector<std::string>> listOpenedDirectory(FileDescriptor directory);

// ---- Reading

Result<FileDescriptor> openDirectory(const std::string& path, Links links = Links::Follow);
// The same for a listing that leaves the directory's access time as it was, which spares the file system a write of
// the directory's metadata. Only the directory's owner, or a process that may act for any owner, may ask that; once
// refused, a process opens as openDirectory does.
Result<FileDescriptor> openDirectoryToList(const std::string& path, Links links = Links::Follow);

// Refuses anything but a regular file, so that a pipe or device planted in a bundle cannot block the reader.
Result<FileDescriptor> openForReading(const std::string& path, Links links = Links::Follow);
// The same, with the file's status as the check found it.
Result<FileDescriptor> openForReading(const std::string& path, FileStatus& status, Links links = Links::Follow);

// A whole regular file; one of more than `limit` bytes is an error.
Result<Bytes> readFile(const std::string& path, size_t limit = kDefaultReadLimit);
Result<Bytes> readFile(int descriptor, size_t limit = kDefaultReadLimit);

// Up to `length` bytes from `offset`; fewer only at the end of the file.
Result<Bytes> readAt(int descriptor, uint64_t offset, size_t length);

// ---- Writing

// Makes a file that must not exist yet, with exactly this mode, and opens it for reading and writing.
Result<FileDescriptor> createFile(const std::string& path, mode_t mode = kPrivateFileMode);

// Opens a file so that every write goes to its end, making it when it is missing. Follows no link.
Result<FileDescriptor> openForAppending(const std::string& path, mode_t mode = kPrivateFileMode);

Result<> writeAll(int descriptor, ByteView bytes);

// Sets the length and reserves the space, so that a full disk is an error here and not a signal in a mapping.
Result<> resizeFile(int descriptor, uint64_t length);

Result<> syncFile(int descriptor);
// Has the kernel start writing a range of the file back to the disk, so that a later sync waits for less. Only a hint:
// nothing is reported.
void startWritingBack(int descriptor, uint64_t offset, uint64_t length);
Result<> syncDirectory(const std::string& path);

// Closes a file that was written, where a late error matters. The descriptor is gone either way.
Result<> closeFile(FileDescriptor descriptor);

enum class RenameMode {
  Replace,    // an existing destination is replaced
  Exclusive,  // an existing destination is an error
  Exchange,   // the two swap places; both must exist
};
Result<> renameFile(const std::string& from, const std::string& to, RenameMode mode = RenameMode::Replace);

// Removes a file, a link or an empty directory.
Result<> removeFile(const std::string& path);

Result<> setFileMode(const std::string& path, mode_t mode);
Result<> makeSymbolicLink(const std::string& target, const std::string& path);

// Makes a directory that must not exist yet, with exactly this mode.
Result<> makeDirectory(const std::string& path, mode_t mode = kSharedDirectoryMode);

// Makes whatever is missing of a path of directories, each with this mode.
Result<> makeDirectories(const std::string& path, mode_t mode = kSharedDirectoryMode);

struct UniqueFile {
  std::string path;
  FileDescriptor descriptor;
};

// Both replace the run of "X" that ends the template with random letters, and make something private of that name.
Result<UniqueFile> makeUniqueFile(std::string pathTemplate);
Result<std::string> makeUniqueDirectory(std::string pathTemplate);

// Readers, and the disk after a power cut, see the old contents or the new. A failure leaves the old and no litter.
Result<> writeFileAtomically(const std::string& path, ByteView contents, mode_t mode = kSharedFileMode);
Result<> writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode = kSharedFileMode);

}  // namespace quodra
