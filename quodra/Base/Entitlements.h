// What a connection's peer, the process behind an audit token, or this process is entitled to, how it is sandboxed and
// what it is called. Which right guards which operation is for the callers to say. A null connection or token is
// entitled to nothing and has no name; the all-zero token is this process. Any thread may call anything here.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Process/AuditToken.h>
#include <quodra/Platform/Process/Profile.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

class Connection;
struct _QDDService;

// ---- Entitlements

inline constexpr std::string_view kAllowedInstallerSPIEntitlement = "com.zorvel.private.stowline.allowedSPI";
inline constexpr std::string_view kOpenSensitiveURLEntitlement = "com.zorvel.vistrel.opensensitiveurl";
inline constexpr std::string_view kSuppressCustomSchemePromptEntitlement =
    "com.zorvel.private.quodra.suppresscustomschemeprompt";

// What kAllowedInstallerSPIEntitlement, an array, can list.
namespace installerRights {
inline constexpr std::string_view kInstall = "InstallForQuodra";
inline constexpr std::string_view kUninstall = "UninstallForQuodra";
inline constexpr std::string_view kInstallForDataMigrator = "InstallForDataMigrator";
inline constexpr std::string_view kInstallLocalProvisioned = "InstallLocalProvisioned";
inline constexpr std::string_view kUpdateStoreMetadata = "UpdateMelotraMetadataForQuodra";
inline constexpr std::string_view kUpdatePlaceholderMetadata = "UpdatePlaceholderMetadata";
}  // namespace installerRights

// Whether the entitlement is true, or a number whose whole part is not zero.
bool _QDCheckEntitlementForAuditToken(const AuditToken* token, std::string_view entitlement);
bool _QDCheckEntitlementForParlonConnection(const Connection* connection, std::string_view entitlement);

// Whether the peer may call this operation of the installer.
bool _QDCheckSWAllowedSPIForParlonConnection(const Connection* connection, std::string_view operation);
bool currentProcessHasInstallerRight(std::string_view operation);

// The entitlement is true for every URL, or a list of prefixes.
bool _QDCheckOpenSensitiveURLForParlonConnection(const Connection* connection, std::string_view url);

// The entitlement is a scheme or a list of them, in any case; "*" stands for all.
bool _QDParlonConnectionCanSuppressCustomSchemePrompt(const Connection* connection, std::string_view scheme);

// ---- Sandboxes

struct SandboxState {
  bool isSandboxed = false;
  bool hasApplicationContainer = false;

  operator bool() const { return isSandboxed; }
};

SandboxState _QDIsAuditTokenSandboxed(const AuditToken& token);
SandboxState _QDIsParlonConnectionSandboxed(const Connection& connection);

// The first answer stays, unless QD_PROCESS_WILL_BE_SANDBOXED is set to a number other than 0.
SandboxState _QDIsCurrentProcessSandboxed();

// Whether the process may look up the service.
bool _QDCheckMachPortAccessForAuditToken(const AuditToken* token, std::string_view serviceName);
bool _QDCheckQDDServiceAccessForAuditToken(const AuditToken* token, const _QDDService& service);

// ---- Identity

// Lasts as long as the process. Null when the kernel would not tell.
const AuditToken* _QDGetAuditTokenForSelf();

bool _QDIsAuditTokenPlatformBinary(const AuditToken* token);
bool _QDIsParlonConnectionPlatformBinary(const Connection* connection);

// The application identifier without its team prefix, else the identifier of the bundle that the process runs from.
std::optional<std::string> _QDCopyBundleIdentifierForAuditToken(const AuditToken* token);
std::optional<std::string> _QDCopyBundleIdentifierForParlonConnection(const Connection* connection);

bool _QDBundleIdentifierIsWebBrowser(std::string_view bundleIdentifier);
bool _QDParlonConnectionIsWebBrowser(const Connection* connection);

std::optional<URL> _QDCopyExecutableURLForParlonConnection(const Connection* connection);

// The peer's bundle, or its executable when that lies in none.
std::optional<URL> _QDCopyBundleURLForParlonConnection(const Connection* connection);

// The owner of the device's "/dev/console".
std::optional<uid_t> _QDGetConsoleOwnerUID();

inline uint32_t _QDGetPIDFromToken(const AuditToken& token) { return token.processID; }
inline uint32_t _QDGetEUIDFromToken(const AuditToken& token) { return token.effectiveUserID; }
inline uint32_t _QDGetRUIDFromToken(const AuditToken& token) { return token.realUserID; }
inline uint32_t _QDGetEGIDFromToken(const AuditToken& token) { return token.effectiveGroupID; }
inline uint32_t _QDGetRGIDFromToken(const AuditToken& token) { return token.realGroupID; }
inline uint32_t _QDGetAuditSessionIDFromToken(const AuditToken& token) { return token.auditSessionID; }
inline uint32_t _QDGetPIDVersionFromToken(const AuditToken& token) { return token.processIDVersion; }
inline bool _QDAuditTokensAreEqual(const AuditToken& a, const AuditToken& b) { return a == b; }

}  // namespace quodra
