/*
 * Measures what a document takes on disk and keeps each user's share of applications' inboxes. A
 * hand-over first calls reserve(), which weighs the user's recorded copies, her copies under way
 * and the new one against the limit. It then calls record(), which turns the held room into an
 * entry of the list on disk, or drops the Reservation, which gives the room back. One mutex guards
 * the list and the counts of copies under way. The list is loaded at first need and checked
 * against the disk each time a share is added up.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Server/Opening/InboxShares.h>

namespace quodra {
namespace {

constexpr std::string_view kRecordName = "com.zorvel.qddinboxes.plist";
// Deeper trees are refused rather than walked.
constexpr int kDepthLimit = 64;

// These names are the format of the record on disk. An entry without a readable user, path, device
// or inode is skipped when loaded, so renaming one of those keys would make the daemon forget the
// copies already recorded.
constexpr std::string_view kUserKey = "User";
constexpr std::string_view kPathKey = "Path";
constexpr std::string_view kDeviceKey = "Device";
constexpr std::string_view kInodeKey = "Inode";
constexpr std::string_view kFilesKey = "Files";
constexpr std::string_view kBytesKey = "Bytes";

uint64_t settingOr(std::string_view key, uint64_t fallback) {
  return deviceSetting(key).unsignedInteger().value_or(fallback);
}

// Nothing when there is no system container. Loading then leaves the list empty, while save()
// fails, so record() refuses the copy and removes it.
std::optional<std::string> recordPath() {
  const std::optional<URL> container = _QDDefaults::sharedInstance().systemContainerURL();
  if (!container) return std::nullopt;
  return appendingPathComponent(container->path(), kRecordName);
}

// Adds up a tree depth first. The item itself counts as one file, and only regular files add
// bytes: a directory with files of 100 and 50 bytes gives 3 files and 150 bytes. The start has
// depth 0, so an item at depth 64 is still measured and one at 65 fails the whole measurement.
Result<InboxUsage> measureAt(int descriptor, int depth) {
  if (depth > kDepthLimit) return fail(Errno::LinkLoop);
  const FileStatus status = QD_TRY(fileStatus(descriptor));
  InboxUsage usage{1, S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0};
  if (!S_ISDIR(status.st_mode)) return usage;
  // The descriptor may be one for the path only, which cannot be listed.
  const int readable = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return failWithErrno();
  const FileDescriptor directory(readable);
  for (const std::string& name : QD_TRY(listDirectory(directory.get()))) {
    const int child = ::openat(directory.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      // An entry taken away between the listing and this open no longer takes room, so it is
      // passed over. Other failures end the measurement, since a total with a gap would be too
      // small.
      if (errno == ENOENT) continue;
      return failWithErrno();
    }
    // The temporary keeps the child open until its subtree is measured, then closes it.
    // Descriptors held at one time therefore grow with the depth, not with the number of entries.
    usage += QD_TRY(measureAt(FileDescriptor(child).get(), depth + 1));
  }
  return usage;
}

Result<InboxUsage> measurePath(const std::string& path) {
  // With O_PATH and O_NOFOLLOW a link at the end of the path is opened as itself, so it counts as
  // one file of 0 bytes and not as its target.
  const int item = ::open(systemPath(path), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (item < 0) return failWithErrno();
  return measureAt(FileDescriptor(item).get(), 0);
}

}  // namespace

InboxUsage inboxLimitPerUser() {
  return {settingOr(kInboxFilesPerUserSetting, kInboxFilesPerUser),
          settingOr(kInboxBytesPerUserSetting, kInboxBytesPerUser)};
}

Result<InboxUsage> measureItem(int descriptor) { return measureAt(descriptor, 0); }

// _shares is null once the reservation was moved from or recorded, so the room is given back once.
// The release takes _mutex, so a live reservation must not be destroyed by a thread that holds it.
InboxShares::Reservation::~Reservation() {
  if (_shares) _shares->release(_user, _size);
}

InboxShares& InboxShares::shared() {
  // Never destroyed, so a reservation dropped late, on a hand-over's thread, still finds its
  // shares.
  static auto& shares = *new InboxShares();
  return shares;
}

// The check and the booking happen under one lock, so two openings at once cannot both take the
// last room. With a limit of 256 files, 200 lying in inboxes and 40 being copied, a document of 16
// files fits and one of 17 is refused.
Result<InboxShares::Reservation> InboxShares::reserve(uid_t user, InboxUsage size) {
  const InboxUsage limit = inboxLimitPerUser();
  const std::lock_guard lock(_mutex);
  const Copying copying = copyingFor(user);
  if (copying.copies >= kCopiesUnderWayPerUser) {
    return fail(Errno::QuotaExceeded,
                format("This user has as many copies under way as she may have at once (%@).", kCopiesUnderWayPerUser));
  }
  InboxUsage wanted = present(user);
  wanted += copying.size;
  wanted += size;
  if (!wanted.fitsIn(limit))
    return fail(Errno::QuotaExceeded, "This user's copies in applications' inboxes would pass her share.");
  Copying& held = _copying[user];
  held.size += size;
  ++held.copies;
  // The reservation is moved into the result while the lock is held. The move empties the
  // temporary, whose destructor would otherwise lock the mutex a second time.
  return Reservation(this, user, size);
}

InboxShares::Copying InboxShares::copyingFor(uid_t user) const {
  const auto found = _copying.find(user);
  return found == _copying.end() ? Copying() : found->second;
}

void InboxShares::release(uid_t user, InboxUsage size) {
  const std::lock_guard lock(_mutex);
  releaseLocked(user, size);
}

// The caller holds _mutex. Each subtraction is capped at what is there, because the counts are
// unsigned: 3 less 5 would wrap to a huge number and block the user.
void InboxShares::releaseLocked(uid_t user, InboxUsage size) {
  Copying& copying = _copying[user];
  copying.size.files -= std::min(copying.size.files, size.files);
  copying.size.bytes -= std::min(copying.size.bytes, size.bytes);
  copying.copies -= std::min<size_t>(copying.copies, 1);
  if (copying.copies == 0) _copying.erase(user);
}

Result<> InboxShares::record(Reservation reservation, const std::string& path) {
  const uid_t user = reservation._user;
  // What was copied is what counts: the document may have grown between the look and the copy.
  Result<InboxUsage> size = measurePath(path);
  // The walk and this look are done before the lock is taken, so a large tree does not hold up
  // other users.
  Result<FileStatus> status = size ? fileStatus(path) : fail(size.error());
  const InboxUsage limit = inboxLimitPerUser();

  // The room held passes to the copy in one step: were it given back first, an opening at the same moment would find
  // neither and be let through.
  const std::lock_guard lock(_mutex);
  // From here the reservation's destructor does nothing. Otherwise it would give the same room
  // back again, out of what is held for the user's other copies.
  reservation._shares = nullptr;
  releaseLocked(user, reservation._size);
  Result<> kept = status ? Result<>() : fail(status.error());
  if (kept) {
    // Her other copies under way still count, but this one no longer does, so its measured size
    // replaces the held one. With a limit of 256 MiB, 200 present and 50 held, a copy that came
    // out at 60 makes 260 and is refused.
    InboxUsage held = present(user);
    held += copyingFor(user).size;
    held += *size;
    if (!held.fitsIn(limit)) kept = fail(Errno::QuotaExceeded);
  }
  if (kept) {
    _copies.push_back({user, path, status->st_dev, status->st_ino, *size});
    kept = save();
    // The lock has been held since the push, so the last entry is still this one.
    if (!kept) _copies.pop_back();
  }
  if (!kept) removeTree(path).ignore();
  return kept;
}

InboxUsage InboxShares::usage(uid_t user) {
  const std::lock_guard lock(_mutex);
  return present(user);
}

// The caller holds _mutex. The flag is set before the read, so a failed read is not tried again. A
// missing file is the ordinary first run and is not logged.
void InboxShares::loadIfNeeded() {
  if (std::exchange(_loaded, true)) return;
  const std::optional<std::string> path = recordPath();
  if (!path) return;
  const Result<Value> stored = readPropertyListFile(*path);
  if (!stored) {
    if (!stored.is(Errno::NoSuchFile)) QD_LOG_NOTICE(kDefaultLog, "Failed to read inbox record: %@", stored.error());
    return;
  }
  for (const Value& entry : stored->elements()) {
    const std::optional<uint64_t> user = entry[kUserKey].unsignedInteger();
    const std::string* copy = entry[kPathKey].string();
    const std::optional<uint64_t> device = entry[kDeviceKey].unsignedInteger();
    const std::optional<uint64_t> inode = entry[kInodeKey].unsignedInteger();
    if (!user || !copy || !device || !inode) continue;
    _copies.push_back(
        {static_cast<uid_t>(*user),
         *copy,
         *device,
         *inode,
         {entry[kFilesKey].unsignedInteger().value_or(1), entry[kBytesKey].unsignedInteger().value_or(0)}});
  }
}

// The caller holds _mutex. The pass drops vanished copies of all users, not just of this one, and
// updates sizes as it goes. A recorded size only rises: 10 bytes that are now 25 count as 25, but
// 10 that are now 4 still count as 10. A copied directory keeps the size it was recorded with.
InboxUsage InboxShares::present(uid_t user) {
  loadIfNeeded();
  InboxUsage usage;
  const auto before = _copies.size();
  std::erase_if(_copies, [&](Copy& copy) {
    const Result<FileStatus> status = fileStatus(copy.path);
    // A copy that cannot be looked at just now may still be there; another file at the same place is not hers.
    if (!status && !status.is(Errno::NoSuchFile) && !status.is(Errno::NotDirectory)) {
      if (copy.user == user) usage += copy.size;
      return false;
    }
    if (!status || status->st_dev != copy.device || status->st_ino != copy.inode) return true;
    // A file that grew after it was copied counts as it is now.
    if (S_ISREG(status->st_mode)) copy.size.bytes = std::max(copy.size.bytes, static_cast<uint64_t>(status->st_size));
    if (copy.user == user) usage += copy.size;
    return false;
  });
  // Only a dropped entry is worth a write. A failed one does no harm to the answer, since the next
  // load checks the entries against the disk again.
  if (_copies.size() != before) save().ignore();
  return usage;
}

// The caller holds _mutex. The whole list is written each time, under the keys that loadIfNeeded()
// reads.
Result<> InboxShares::save() const {
  const std::optional<std::string> path = recordPath();
  if (!path) return fail(Errno::NoSuchFile);
  Array entries;
  entries.reserve(_copies.size());
  for (const Copy& copy : _copies) {
    entries.push_back(Dictionary{{kUserKey, uint64_t{copy.user}},
                                 {kPathKey, copy.path},
                                 {kDeviceKey, copy.device},
                                 {kInodeKey, copy.inode},
                                 {kFilesKey, copy.size.files},
                                 {kBytesKey, copy.size.bytes}});
  }
  Result<> saved = makeDirectories(std::string(deletingLastPathComponent(*path)));
  if (saved) saved = writePropertyListFile(*path, Value(std::move(entries)), PropertyListFormat::Binary, 0600);
  if (!saved) QD_LOG_NOTICE(kDefaultLog, "Failed to write inbox record: %@", saved.error());
  return saved;
}

}  // namespace quodra
