#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include <quodra/Platform/Core/SeparateCount.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Process/KernelRecords.h>
#include <quodra/Platform/Process/LaunchRecords.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

using Pointer = ProcessIdentity::Pointer;

constexpr uint32_t kNobody = UINT32_MAX;

struct KnownProcesses {
  std::mutex mutex;
  Pointer current;
  // Rises, under the mutex, whenever `current` is set; until then it is 0.
  std::atomic<uint64_t> currentVersion = 0;
  // Reloads are numbered as they start, so that one that reads the process's records before another, but ends after
  // it, does not put the older identity back.
  std::atomic<uint64_t> reloadsStarted = 0;
  uint64_t reloadShown = 0;
  // So that a peer's token gives the verdict that its connection got, even after the peer has ended.
  std::map<AuditToken, std::weak_ptr<const ProcessIdentity>> peers;
};

KnownProcesses& known() {
  static auto& known = *new KnownProcesses;
  return known;
}

bool liesAmongApplications(const std::string& executable) {
  return std::any_of(std::begin(kApplicationDirectories), std::end(kApplicationDirectories),
                     [&](std::string_view directory) { return pathRelativeTo(executable, devicePath(directory)); });
}

// The rules of docs/security.md, in their order.
Result<Profile> profileOf(ProcessRecord& process) {
  const uid_t user = process.credentials.user;
  if (!isTrustedUser(user)) return Profile{.sandbox = Sandbox{.container = userDirectoryPath(user)}};

  // An unprivileged service cannot see what user 0 runs, so the process must not go by that either.
  if (user != deviceOwner().value_or(user)) return Profile{};

  const auto launchedAs = QD_TRY(LaunchRecords::executableOf(process.token));
  if (launchedAs) process = {process.token, process.credentials, launchedAs};
  if (!process.executable) return Profile{};

  if (auto profile = QD_TRY(readProfile(*process.executable))) return std::move(*profile);
  // Where the executable lies now is where it lay, unless it may have moved since: it may have lain among them then.
  if (!liesAmongApplications(*process.executable) && !process.executableMayHaveMoved) return Profile{};
  return Profile{.sandbox = Sandbox{}};
}

Result<Pointer> identify(ProcessRecord process) {
  Profile profile = QD_TRY(profileOf(process));
  if (profile.sandbox && process.executable && isTrustedUser(process.credentials.user)) {
    profile.sandbox->readablePaths.emplace_back(deletingLastPathComponent(*process.executable));
  }
  return std::make_shared<const ProcessIdentity>(process.token, std::move(process.credentials),
                                                 std::move(process.executable), std::move(profile));
}

Result<Pointer> identifyCurrentProcess() {
  auto process = QD_TRY(readProcessRecord(::getpid()));
  if (!process) return fail(Errno::NoSuchProcess);
  // The kernel hides the executable of such a process from an unprivileged service.
  if (::prctl(PR_GET_DUMPABLE) != 1 && ::geteuid() != 0) process->executable.reset();
  return identify(std::move(*process));
}

}  // namespace

ProcessIdentity::ProcessIdentity(AuditToken token, Credentials credentials, std::optional<std::string> executable,
                                 Profile profile)
    : _token(token),
      _credentials(std::move(credentials)),
      _executable(std::move(executable)),
      _profile(std::move(profile)) {}

Pointer ProcessIdentity::current() {
  // Each thread keeps the identity that it last got, with a count of its own, and asks again only after a reload:
  // threads that ask at once then share no lock and no reference count.
  struct Taken {
    uint64_t version = 0;
    Pointer identity;
  };
  thread_local Taken taken;
  const uint64_t version = known().currentVersion.load(std::memory_order_acquire);
  if (version != 0 && taken.version == version) return taken.identity;

  std::unique_lock lock(known().mutex);
  if (!known().current) {
    lock.unlock();
    return reloadCurrent().value_or(unknown());
  }
  taken = {known().currentVersion.load(std::memory_order_relaxed), separatelyCounted(known().current)};
  return taken.identity;
}

Result<Pointer> ProcessIdentity::reloadCurrent() {
  const uint64_t reload = known().reloadsStarted.fetch_add(1, std::memory_order_relaxed) + 1;
  const Pointer identity = QD_TRY(identifyCurrentProcess());
  const std::lock_guard lock(known().mutex);
  if (reload < known().reloadShown) return known().current;
  known().reloadShown = reload;
  known().current = identity;
  known().currentVersion.fetch_add(1, std::memory_order_release);
  return identity;
}

Result<Pointer> ProcessIdentity::forSocket(int socket) {
  SocketPeer peer = QD_TRY(peerOfSocket(socket));
  auto record = QD_TRY(readProcessRecord(peer.processID));
  if (!record || peerOfSocketHasEnded(socket)) {
    record = ProcessRecord{{.realUserID = peer.credentials.user, .realGroupID = peer.credentials.group}, {}, {}};
  }
  record->token.processID = static_cast<uint32_t>(peer.processID);
  record->token.effectiveUserID = peer.credentials.user;
  record->token.effectiveGroupID = peer.credentials.group;
  record->credentials = std::move(peer.credentials);
  // User 0 in a process that this one cannot see would otherwise get the token that means "myself".
  if (record->token.isZero()) record->token.processID = kNobody;

  Pointer identity = QD_TRY(identify(std::move(*record)));
  const std::lock_guard lock(known().mutex);
  std::erase_if(known().peers, [](const auto& entry) { return entry.second.expired(); });
  auto& entry = known().peers[identity->auditToken()];
  // The connections of one peer share one identity while they agree, so it is known for as long as any is open.
  if (auto earlier = entry.lock(); earlier && *earlier == *identity) return earlier;
  entry = identity;
  return identity;
}

Pointer ProcessIdentity::forToken(const AuditToken& token) {
  if (Pointer self = current(); token.isZero() || token == self->auditToken()) return self;
  {
    const std::lock_guard lock(known().mutex);
    if (const auto entry = known().peers.find(token); entry != known().peers.end()) {
      if (Pointer peer = entry->second.lock()) return peer;
    }
  }
  auto process = readProcessRecord(static_cast<pid_t>(token.processID)).value_or(std::nullopt);
  if (!process || process->token != token) return unknown();
  return identify(std::move(*process)).value_or(unknown());
}

const Pointer& ProcessIdentity::unknown() {
  static const auto& identity = *new Pointer(std::make_shared<const ProcessIdentity>(
      AuditToken{kNobody, kNobody, kNobody, kNobody, kNobody, kNobody, kNobody, kNobody}, Credentials{kNobody, kNobody},
      std::nullopt, Profile{.sandbox = Sandbox{}}));
  return identity;
}

bool ProcessIdentity::isCurrentProcess() const { return processID() == ::getpid(); }

bool ProcessIdentity::sandboxAllows(FileOperation operation, const std::string& path) const {
  if (!isSandboxed() || sandbox()->allows(operation, path)) return true;
  return isCurrentProcess() && consumedSandboxExtensionsAllow(operation, path);
}

bool ProcessIdentity::mayLookUpService(std::string_view name) const {
  return !isSandboxed() || sandbox()->allowsService(name);
}

Result<OpenedFile> ProcessIdentity::open(const std::string& path, FileAccess access) const {
  OpenedFile file = QD_TRY(openAsUser(_credentials, path, access));
  const auto operation = access == FileAccess::Write ? FileOperation::WriteData : FileOperation::ReadData;
  if (!sandboxAllows(operation, file.path)) return fail(Errno::AccessDenied);
  return file;
}

}  // namespace quodra
