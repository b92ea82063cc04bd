#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <vector>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Process/KernelRecords.h>
#include <quodra/Platform/Queues/Poll.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// SO_PEERPIDFD, which is newer than the C library's headers.
constexpr int kPeerProcessHandle = 77;

constexpr size_t kStartTimeField = 19;  // In "stat", counting from the field after the name.
constexpr std::string_view kDeletedSuffix = " (deleted)";

Result<std::string> readRecordFile(const std::string& path) { return std::string(asText(QD_TRY(readFile(path)))); }

// The low 32 bits of a decimal number.
uint32_t parseWord(std::string_view text) {
  uint64_t number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return static_cast<uint32_t>(number);
}

// The numbers on the line of "status" that has this label.
std::vector<uint32_t> statusNumbers(std::string_view status, std::string_view label, char separator) {
  std::vector<uint32_t> numbers;
  for (const std::string_view line : split(status, '\n')) {
    if (!line.starts_with(label)) continue;
    for (const std::string_view word : split(trimmed(line.substr(label.size())), separator)) {
      if (!word.empty()) numbers.push_back(parseWord(word));
    }
  }
  return numbers;
}

// A kernel without auditing has no such files.
Result<uint32_t> auditNumber(const std::string& path) {
  const auto text = readRecordFile(path);
  return text.is(Errno::NoSuchFile) ? UINT32_MAX : parseWord(QD_TRY(text));
}

std::optional<std::string> executableIn(const std::string& directory) {
  auto path = readSymbolicLink(directory + "/exe").ok();
  if (path && path->ends_with(kDeletedSuffix)) path->resize(path->size() - kDeletedSuffix.size());
  return path;
}

int64_t nanosecondsOf(const timespec& time) { return time.tv_sec * int64_t{1'000'000'000} + time.tv_nsec; }
int64_t nanosecondsOf(const statx_timestamp& time) { return time.tv_sec * int64_t{1'000'000'000} + time.tv_nsec; }

int64_t nanosecondsPerTick() { return int64_t{1'000'000'000} / std::max(::sysconf(_SC_CLK_TCK), 1L); }

// How far a file's times may lag behind the moment they record: most are taken from a clock that moves in steps.
int64_t fileClockStep() {
  timespec step{};
  ::clock_getres(CLOCK_REALTIME_COARSE, &step);
  return std::max<int64_t>(nanosecondsOf(step), 1);
}

// An executable born less than this before its process started counts as made for it, by a linker or a copy.
constexpr int64_t kMakingTime = 1'000'000'000;

// When a process started, as file times would record it. The kernel counts in whole ticks, so the start lies somewhere
// within one; what changed after it has a time from `earliest` on, and what has a time from `latest` on changed after
// it.
struct StartOnFileClock {
  int64_t earliest;
  int64_t latest;
};

StartOnFileClock startOnFileClock(uint64_t startTicks) {
  timespec now{}, sinceBoot{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
  const int64_t tick = nanosecondsPerTick();
  const int64_t start = nanosecondsOf(now) - nanosecondsOf(sinceBoot) + static_cast<int64_t>(startTicks) * tick;
  return {start - fileClockStep(), start + tick};
}

struct Stamps {
  int64_t changed;
  int64_t modified;
  std::optional<int64_t> born;  // Where the file system keeps it.
};

std::optional<Stamps> stampsOf(int descriptor) {
  struct statx file {};
  if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_CTIME | STATX_MTIME | STATX_BTIME, &file) != 0) return std::nullopt;
  return Stamps{nanosecondsOf(file.stx_ctime), nanosecondsOf(file.stx_mtime),
                file.stx_mask & STATX_BTIME ? std::optional(nanosecondsOf(file.stx_btime)) : std::nullopt};
}

// Whether the executable has lain in its folder since the process started, from times that no user can set. A rename
// marks the status of what is moved and of the folder that it enters, and keeps the file's birth time. So the
// executable lay there if it has not changed since the start; or if its folder has not, or not since the executable
// was born in it. Beyond that the times cannot tell a rename just after the start from the making of the file just
// before it: then one born a moment before the start counts as made for it.
bool executableLayInItsFolder(const Stamps& file, const Stamps& folder, const StartOnFileClock& start) {
  if (file.changed < start.earliest || folder.changed < start.earliest) return true;
  if (!file.born) return false;
  if (folder.changed <= *file.born + fileClockStep()) return true;
  return file.changed < start.latest && *file.born >= start.earliest - kMakingTime;
}

// Only folders that the user can write matter: nothing can have been moved into one that it cannot. A folder that only
// had entries added or removed since shows that change alone, as its contents' time, and counts as where it was.
// Errs towards "moved" where the path no longer leads anywhere.
bool mayHaveMoved(const std::string& directory, const std::string& executable, const Credentials& credentials,
                  const StartOnFileClock& start) {
  const auto movedSince = [&](const Stamps& folder) {
    return folder.changed >= start.earliest && folder.changed != folder.modified;
  };
  const auto file = openAt(AT_FDCWD, directory + "/exe", O_PATH);
  auto folder = openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
  if (!file || !folder) return true;
  std::optional<Stamps> stamps;
  for (const std::string_view name : pathComponents(deletingLastPathComponent(executable))) {
    auto next = openAt(folder->get(), std::string(name), O_PATH | O_NOFOLLOW | O_DIRECTORY);
    if (!next) return true;
    stamps = stampsOf(next->get());
    if (!stamps || (movedSince(*stamps) && userMayAccess(credentials, folder->get(), FileAccess::Write))) {
      return true;
    }
    folder = std::move(next);
  }
  if (!stamps) stamps = stampsOf(folder->get());
  const auto fileStamps = stampsOf(file->get());
  if (!stamps || !fileStamps) return true;
  return !executableLayInItsFolder(*fileStamps, *stamps, start) &&
         userMayAccess(credentials, folder->get(), FileAccess::Write);
}

Result<ProcessRecord> readRecord(pid_t processID) {
  const std::string directory = "/proc/" + std::to_string(processID);
  const std::string stat = QD_TRY(readRecordFile(directory + "/stat"));
  const std::string status = QD_TRY(readRecordFile(directory + "/status"));

  // The process chooses its name, which may hold spaces and brackets; the last bracket is the kernel's.
  const auto fields = split(trimmed(std::string_view(stat).substr(stat.rfind(')') + 1)), ' ');
  const auto users = statusNumbers(status, "Uid:", '\t');
  const auto groups = statusNumbers(status, "Gid:", '\t');
  if (fields.size() <= kStartTimeField || users.size() < 2 || groups.size() < 2) return fail(Errno::NoSuchProcess);

  AuditToken token{.effectiveUserID = users[1],
                   .effectiveGroupID = groups[1],
                   .realUserID = users[0],
                   .realGroupID = groups[0],
                   .processID = static_cast<uint32_t>(processID),
                   .processIDVersion = parseWord(fields[kStartTimeField])};
  token.auditUserID = QD_TRY(auditNumber(directory + "/loginuid"));
  token.auditSessionID = QD_TRY(auditNumber(directory + "/sessionid"));
  Credentials credentials{token.effectiveUserID, token.effectiveGroupID, statusNumbers(status, "Groups:", ' ')};
  ProcessRecord record{token, std::move(credentials), executableIn(directory)};
  if (record.executable) {
    uint64_t startTicks = 0;
    std::from_chars(fields[kStartTimeField].data(), fields[kStartTimeField].data() + fields[kStartTimeField].size(),
                    startTicks);
    record.executableMayHaveMoved =
        mayHaveMoved(directory, *record.executable, record.credentials, startOnFileClock(startTicks));
  }
  return record;
}

}  // namespace

Result<SocketPeer> peerOfSocket(int socket) {
  ucred peer;
  socklen_t size = sizeof peer;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return failWithErrno();

  std::vector<gid_t> groups;
  for (size = 0; ::getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0;) {
    if (errno != ERANGE) return failWithErrno();
    groups.resize(size / sizeof(gid_t));
  }
  return SocketPeer{peer.pid, {peer.uid, peer.gid, std::move(groups)}};
}

bool peerOfSocketHasEnded(int socket) {
  int descriptor = -1;
  socklen_t size = sizeof descriptor;
  if (::getsockopt(socket, SOL_SOCKET, kPeerProcessHandle, &descriptor, &size) != 0) {
    return errno == ESRCH || errno == EINVAL;
  }
  const FileDescriptor handle(descriptor);
  return waitForDescriptor(handle.get(), POLLIN, Deadline::clock::now());
}

Result<std::optional<ProcessRecord>> readProcessRecord(pid_t processID) {
  auto record = readRecord(processID);
  const bool isOutOfSight = record.is(Errno::NoSuchFile) || record.is(Errno::NoSuchProcess) ||
                            record.is(Errno::NotPermitted) || record.is(Errno::AccessDenied);
  if (!record && !isOutOfSight) return fail(record.error());
  return std::move(record).ok();
}

Result<std::string> bootIdentifier() {
  const std::string text = QD_TRY(readRecordFile("/proc/sys/kernel/random/boot_id"));
  return std::string(trimmed(text));
}

}  // namespace quodra
