/*
 * Starts a program with posix_spawn and follows it through a pidfd. start() prepares the
 * descriptors, signals, arguments and environment; spawn() then opens the pidfd and, for a child
 * with an identity, adds it to the launch records. wait() reaps the child and keeps its status.
 * The rest leans on that: until a child is reaped, the kernel gives its process id to no other
 * process.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Process/LaunchRecords.h>
#include <quodra/Platform/Process/Subprocess.h>
#include <quodra/Platform/Queues/Poll.h>
#include <quodra/Platform/Queues/WorkerPool.h>

namespace quodra {
namespace {

constexpr int kFirstPassedDescriptor = 3;
constexpr int kSignalStatusBase = 128;

int reap(pid_t processID) {
  int status = 0;
  while (::waitpid(processID, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by signal 9 gives 128 + 9 = 137; one that exits with 3 gives 3.
  return WIFSIGNALED(status) ? kSignalStatusBase + WTERMSIG(status) : WEXITSTATUS(status);
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> entries = changes;
  for (char** inherited = environ; *inherited; ++inherited) {
    const std::string_view entry = *inherited;
    // The name keeps its "=", so a change "PATH=/x" replaces "PATH=/bin" but leaves "PATHS=/y"
    // alone.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    const auto replacesIt = [&](const std::string& change) { return change.starts_with(name); };
    if (std::none_of(changes.begin(), changes.end(), replacesIt)) entries.emplace_back(entry);
  }
  return entries;
}

// The pointers lead into `texts`, which must outlive them and stay unchanged. The final null ends
// the array, as the spawn call requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The descriptors first move above all the numbers involved, so that none is overwritten before it is passed on.
void passOnly(const std::vector<int>& descriptors, posix_spawn_file_actions_t& actions) {
  // For {4, 3}, `spare` is 5: 4 and 3 are copied to 5 and 6, then these to 3 and 4, and all from 5
  // up is closed. Copying 4 straight to 3 would have lost the old 3.
  const int count = static_cast<int>(descriptors.size());
  int spare = kFirstPassedDescriptor + count;
  for (const int descriptor : descriptors) spare = std::max(spare, descriptor + 1);
  for (int i = 0; i < count; ++i) ::posix_spawn_file_actions_adddup2(&actions, descriptors[i], spare + i);
  for (int i = 0; i < count; ++i) ::posix_spawn_file_actions_adddup2(&actions, spare + i, kFirstPassedDescriptor + i);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPassedDescriptor + count);
}

// A daemon blocks and ignores signals that its children must not.
void resetSignals(posix_spawnattr_t& attributes) {
  sigset_t signals;
  ::sigemptyset(&signals);
  ::posix_spawnattr_setsigmask(&attributes, &signals);
  ::sigfillset(&signals);
  ::posix_spawnattr_setsigdefault(&attributes, &signals);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

Result<pid_t> start(const SpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  const ScopeExit release([&] {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  });
  passOnly(options.descriptors, actions);
  resetSignals(attributes);

  std::vector<std::string> arguments = options.arguments;
  arguments.insert(arguments.begin(), options.name.value_or(options.executable));
  std::vector<std::string> environment = environmentWith(options.environment);
  pid_t processID = 0;
  // The error comes as the return value, not in errno.
  const int error = ::posix_spawn(&processID, systemPath(options.executable), &actions, &attributes,
                                  pointersTo(arguments).data(), pointersTo(environment).data());
  if (error != 0) return fail(translateErrno(error));
  return processID;
}

}  // namespace

Result<Subprocess> Subprocess::spawn(const SpawnOptions& options) {
  std::optional<LaunchRecords> records;
  // Taken before the child starts, although the record can be added only once its process id is
  // known.
  if (options.identity) records = QD_TRY(LaunchRecords::lock());

  const pid_t processID = QD_TRY(start(options));
  // Until dismissed, this ends and reaps the child on each failure below, so a failed spawn leaves
  // neither a process nor a zombie.
  ScopeExit abandon([&] {
    ::kill(processID, SIGKILL);
    reap(processID);
  });
  FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, processID, 0)));
  if (!handle) return failWithErrno();
  if (records) QD_TRY(records->add(processID, resolvedPath(*options.identity)));
  abandon.dismiss();
  return Subprocess(processID, std::move(handle));
}

Subprocess::~Subprocess() {
  // A moved-from object has no handle and nothing to reap. The zero wait reaps a child that has
  // already ended; exit status 0 counts too, since it is the optional that is tested.
  if (!_handle || wait(Seconds::zero())) return;
  // Without a thread to spare, the child stays a zombie until this process ends.
  (void)startThread("quodra.reaper", [processID = _processID] { reap(processID); });
}

void Subprocess::signal(int number) const {
  // Without a stored status the child is not yet reaped, so the id is still its own.
  if (!_status) ::kill(_processID, number);
}

std::optional<int> Subprocess::wait(Seconds timeout) {
  // A pidfd turns readable when its process ends, so reap() does not block here. Later calls
  // return the stored status and leave the id alone.
  if (!_status && waitForDescriptor(_handle.get(), POLLIN, deadlineAfter(timeout))) _status = reap(_processID);
  return _status;
}

}  // namespace quodra
