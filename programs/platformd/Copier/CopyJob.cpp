#include <fcntl.h>
#include <linux/capability.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include <programs/platformd/Copier/CopyJob.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra::platformd {
namespace {

using namespace file_copier;

// How many numbered names a copy tries before it gives up on a crowded folder.
constexpr int kMostNames = 1000;

bool isSameFile(const FileStatus& a, const FileStatus& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "notes.txt", then "notes-2.txt", "notes-3.txt"...
std::string candidateName(std::string_view name, int attempt) {
  if (attempt == 1) return std::string(name);
  const std::string_view extension = pathExtension(name);
  const std::string_view stem = extension.empty() ? name : deletingPathExtension(name);
  std::string candidate = std::string(stem) + "-" + std::to_string(attempt);
  return extension.empty() ? candidate : candidate + "." + std::string(extension);
}

// The destination folder, made when it is missing below the device root, without following a link.
Result<FileDescriptor> openDestination(const std::string& path, const std::optional<Credentials>& writer) {
  if (!path.starts_with('/')) return fail(Errno::InvalidArgument);
  if (writer) {
    OpenedFile folder = QD_TRY(openAsUser(*writer, path, FileAccess::Write));
    if (!S_ISDIR(QD_TRY(fileStatus(folder.descriptor.get())).st_mode)) return fail(Errno::NotDirectory);
    return std::move(folder.descriptor);
  }
  const auto inRoot = pathRelativeTo(path, deviceRoot());
  const FileDescriptor base = QD_TRY(openDirectory(inRoot ? deviceRoot() : "/"));
  return makeDirectoriesAt(base.get(), inRoot ? *inRoot : std::string_view(path).substr(1));
}

// The folder that holds the source, if the reader may take the source out of it.
Result<FileDescriptor> openSourceFolder(const Credentials& reader, const OpenedFile& source) {
  const std::string name(lastPathComponent(source.path));
  OpenedFile folder =
      QD_TRY(openAsUser(reader, std::string(deletingLastPathComponent(source.path)), FileAccess::Write));
  FileStatus named;
  if (::fstatat(folder.descriptor.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return failWithErrno();
  const FileStatus opened = QD_TRY(fileStatus(source.descriptor.get()));
  const FileStatus holder = QD_TRY(fileStatus(folder.descriptor.get()));
  if (!isSameFile(named, opened)) return fail(Errno::NoSuchFile);  // Renamed meanwhile.
  // In a sticky folder only an owner may take a file away.
  const bool isOwner = reader.user == 0 || reader.user == named.st_uid || reader.user == holder.st_uid;
  if ((holder.st_mode & S_ISVTX) && !isOwner) return fail(Errno::NotPermitted);
  return std::move(folder.descriptor);
}

// A copy made with the copier's own rights for a reader who is someone else, as for a trusted client that asks on
// another user's behalf. Such a copy judges every item as the reader, and hands the destination no link of hers.
bool isBorrowed(const CopyJob& job) { return !job.writer && job.reader.user != ::geteuid(); }

CopyOptions optionsFor(const CopyJob& job, bool moving) {
  CopyOptions options;
  // Links are never followed. Whoever moves a folder also empties it, so they must be able to.
  options.admit = [&job, moving](int descriptor, const FileStatus& status) -> Result<> {
    if (S_ISLNK(status.st_mode)) return {};
    const bool mayRead = userMayAccess(job.reader, descriptor, FileAccess::Read);
    const bool mayEmpty =
        !moving || !S_ISDIR(status.st_mode) || userMayAccess(job.reader, descriptor, FileAccess::Write);
    if (!mayRead || !mayEmpty) return fail(Errno::AccessDenied);
    return {};
  };
  options.progress = [&job](uint64_t) -> Result<> {
    if (job.cancelled->load()) return fail(Errno::Cancelled);
    return {};
  };
  options.allowance = job.allowance;
  options.links = isBorrowed(job) ? LinksInCopy::LeaveOut : LinksInCopy::Copy;
  return options;
}

// A move renames when it can, which is also why it may not replace what it finds. A tree that is moved for a borrowed
// reader is copied, so that each of its items is judged.
Result<MoveOutcome> placeOne(const CopyJob& job, const OpenedFile& source, const FileStatus& status, int sourceFolder,
                             int destination, const std::string& name) {
  if (sourceFolder < 0) {
    QD_TRY(copyTreeAt(source.descriptor.get(), destination, name, optionsFor(job, false)));
    return MoveOutcome{};
  }
  const bool mayRename = S_ISREG(status.st_mode) || !isBorrowed(job);
  return moveTreeAt(sourceFolder, std::string(lastPathComponent(source.path)), source.descriptor.get(), destination,
                    name, optionsFor(job, true), mayRename);
}

// The source as the trusted client opened it for the reader, or else as the reader may open it.
Result<OpenedFile> openSource(const CopyJob& job) {
  if (!job.source) return openAsUser(job.reader, job.request.source, FileAccess::Read);
  return OpenedFile{QD_TRY(FileDescriptor::duplicate(job.source->get())), job.request.source};
}

Result<CopyOutcome> copyWithOwnRights(const CopyJob& job) {
  if (job.cancelled->load()) return fail(Errno::Cancelled);
  const bool moving = Flags<CopierFlag>::fromBits(job.request.flags).has(CopierFlag::RemoveSource);
  const OpenedFile source = QD_TRY(openSource(job));
  // The root has no name to give the copy, nor a folder to be moved out of.
  if (source.path == "/" || !source.path.starts_with('/')) return fail(Errno::InvalidArgument);
  const FileStatus status = QD_TRY(fileStatus(source.descriptor.get()));
  const FileDescriptor sourceFolder = moving ? QD_TRY(openSourceFolder(job.reader, source)) : FileDescriptor();
  const FileDescriptor destination = QD_TRY(openDestination(job.request.destination, job.writer));

  const std::string_view name = lastPathComponent(source.path);
  for (int attempt = 1; attempt <= kMostNames; ++attempt) {
    const std::string candidate = candidateName(name, attempt);
    const auto placed = placeOne(job, source, status, sourceFolder.get(), destination.get(), candidate);
    if (placed.is(Errno::Exists)) continue;
    const MoveOutcome moved = QD_TRY(placed);
    return CopyOutcome{URL::file(appendingPathComponent(job.request.destination, candidate), S_ISDIR(status.st_mode)),
                       moved.sourceLeft};
  }
  return fail(Errno::Exists);
}

// From here on the calling thread reaches files as the user would, and what it makes is theirs. It keeps no capability,
// so the kernel lends it nothing either, not even the space kept back for user 0. The system calls are the raw ones,
// which change this thread alone.
Result<> becomeUserForFiles(const Credentials& user) {
  const std::vector<gid_t>& groups = user.supplementaryGroups;
  if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) return failWithErrno();
  ::syscall(SYS_setfsgid, user.group);
  ::syscall(SYS_setfsuid, user.user);
  // Each answers with the value before, so asking for an impossible one tells what holds.
  const bool became =
      ::syscall(SYS_setfsgid, gid_t(-1)) == user.group && ::syscall(SYS_setfsuid, uid_t(-1)) == user.user;
  if (!became) return fail(Errno::NotPermitted);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3];
  if (::syscall(SYS_capget, &header, capabilities) != 0) return failWithErrno();
  for (__user_cap_data_struct& each : capabilities) each.effective = 0;
  if (::syscall(SYS_capset, &header, capabilities) != 0) return failWithErrno();
  return {};
}

// Runs the copy on a thread of its own that takes on the user's rights, and ends with them.
Result<CopyOutcome> copyAsUser(const CopyJob& job, const Credentials& user) {
  // Only user 0 can take on another user's rights. Anyone else would leave their own files at a place of the client's
  // choosing.
  if (::geteuid() != 0) return fail(Errno::NotPermitted);
  Result<CopyOutcome> copy = fail(Errno::NotPermitted);
  std::thread([&] {
    if (const Result<> became = becomeUserForFiles(user); !became) {
      copy = fail(became.error());
      return;
    }
    copy = copyWithOwnRights(job);
  }).join();
  return copy;
}

}  // namespace

CopyOutcome performCopy(const CopyJob& job) {
  const Result<CopyOutcome> copy =
      job.writer && job.writer->user != ::geteuid() ? copyAsUser(job, *job.writer) : copyWithOwnRights(job);
  if (!copy) return {std::nullopt, copy.error()};
  return *copy;
}

}  // namespace quodra::platformd
