// Who a process is and what it may do, from what the kernel says of it and from the device's profiles; never from
// anything the process says itself. docs/security.md has the rules. An identity is immutable; any thread may use it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Process/AuditToken.h>
#include <quodra/Platform/Process/Profile.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra {

class QD_EXPORT ProcessIdentity {
 public:
  using Pointer = std::shared_ptr<const ProcessIdentity>;

  // This process, as a service would see it. Worked out at the first call, and again by each reloadCurrent().
  // Until that succeeds, the current process is the unknown one.
  static Pointer current();
  static Result<Pointer> reloadCurrent();

  // The process at the other end of a connected Unix socket.
  static Result<Pointer> forSocket(int socket);

  // The current process for the zero token. The unknown one when the token's process is neither connected nor running.
  static Pointer forToken(const AuditToken& token);

  // A process of no user: sandboxed, and entitled to nothing.
  static const Pointer& unknown();

  ProcessIdentity(AuditToken token, Credentials credentials, std::optional<std::string> executable, Profile profile);

  const AuditToken& auditToken() const { return _token; }
  pid_t processID() const { return static_cast<pid_t>(_token.processID); }
  const Credentials& credentials() const { return _credentials; }
  bool isCurrentProcess() const;

  // The real path; for a script that the launcher started, the script's. Nothing when the kernel does not tell.
  const std::optional<std::string>& executablePath() const { return _executable; }

  // Absent when the process does not hold it. The reference lasts as long as this identity.
  const Value& entitlement(std::string_view name) const { return _profile.entitlements[name]; }
  bool isPlatformBinary() const { return _profile.isPlatformBinary; }

  const std::optional<Sandbox>& sandbox() const { return _profile.sandbox; }
  bool isSandboxed() const { return sandbox().has_value(); }

  // These two ask only the sandbox, so for an unsandboxed process they are always true.
  bool sandboxAllows(FileOperation operation, const std::string& path) const;
  bool mayLookUpService(std::string_view name) const;

  // Opens a file for the process, where both its user and its sandbox allow that. See openAsUser().
  Result<OpenedFile> open(const std::string& path, FileAccess access) const;

  bool operator==(const ProcessIdentity&) const = default;

 private:
  AuditToken _token;
  Credentials _credentials;
  std::optional<std::string> _executable;
  Profile _profile;
};

}  // namespace quodra
