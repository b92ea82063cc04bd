#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

int64_t nanosecondsPerTick() { return int64_t{1'000'000'000} / std::max(::sysconf(_SC_CLK_TCK), 1L); }

// When a process started, in ticks since the system started, on the clock of file times: a tick early, since the ticks
// are whole and file times coarse.
int64_t startOnFileClock(uint64_t startTicks) {
  timespec now{}, sinceBoot{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
  const int64_t tick = nanosecondsPerTick();
  return nanosecondsOf(now) - nanosecondsOf(sinceBoot) + static_cast<int64_t>(startTicks) * tick - tick;
}

// Renaming a file or a folder marks the status of what is moved, and so does changing the executable in any way. A
// folder that only had entries added or removed since shows that change alone, as its contents' time, and counts as
// where it was. Only folders that the user can write matter: nothing can have been moved into one that it cannot.
// Errs towards "moved" where the path no longer leads anywhere.
bool mayHaveMoved(const std::string& directory, const std::string& executable, const Credentials& credentials,
                  int64_t start) {
  const auto changedSince = [start](const FileStatus& status) { return nanosecondsOf(status.st_ctim) >= start; };
  const auto movedSince = [&](const FileStatus& status) {
    return changedSince(status) && nanosecondsOf(status.st_ctim) != nanosecondsOf(status.st_mtim);
  };
  const auto file = fileStatus(directory + "/exe", Links::Follow);
  auto folder = openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
  if (!file || !folder) return true;
  for (const std::string_view name : pathComponents(deletingLastPathComponent(executable))) {
    auto next = openAt(folder->get(), std::string(name), O_PATH | O_NOFOLLOW | O_DIRECTORY);
    if (!next) return true;
    const auto status = fileStatus(next->get());
    if (!status || (movedSince(*status) && userMayAccess(credentials, folder->get(), FileAccess::Write))) return true;
    folder = std::move(next);
  }
  return changedSince(*file) && userMayAccess(credentials, folder->get(), FileAccess::Write);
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
