#include <algorithm>
#include <cstdlib>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr size_t kTeamPrefixLength = 10;

bool willBeSandboxed() {
  static const bool willBe = [] {
    const char* const setting = std::getenv("QD_PROCESS_WILL_BE_SANDBOXED");
    return setting && std::strtol(setting, nullptr, 10) != 0;
  }();
  return willBe;
}

ProcessIdentity::Pointer processOf(const AuditToken* token) {
  if (!token) return ProcessIdentity::unknown();
  auto process = ProcessIdentity::forToken(*token);
  return willBeSandboxed() && process->isCurrentProcess() ? ProcessIdentity::reloadCurrent().value_or(process)
                                                          : process;
}

const ProcessIdentity& peerOf(const Connection* connection) {
  return connection ? connection->peer() : *ProcessIdentity::unknown();
}

bool readsAsTrue(const Value& entitlement) { return entitlement.integer().value_or(0) != 0; }

template <class Predicate>
bool holdsString(const Value& array, Predicate matches) {
  const auto strings = array.strings();
  return std::any_of(strings.begin(), strings.end(), matches);
}

SandboxState sandboxStateOf(const ProcessIdentity& process) {
  return {process.isSandboxed(), process.isSandboxed() && process.sandbox()->isApplication};
}

SandboxState ownSandboxState() {
  const AuditToken* self = _QDGetAuditTokenForSelf();
  return self ? _QDIsAuditTokenSandboxed(*self) : SandboxState{};
}

std::optional<URL> executableURLOf(const ProcessIdentity& process) {
  if (!process.executablePath()) return std::nullopt;
  return URL::file(*process.executablePath());
}

std::optional<URL> bundleURLOf(const ProcessIdentity& process) {
  if (process.isCurrentProcess()) return Bundle::main().url();
  const auto executable = executableURLOf(process);
  const auto bundle = executable ? Bundle::urlHoldingExecutable(*executable) : std::nullopt;
  return bundle && !bundle->pathExtension().empty() ? bundle : executable;
}

std::optional<std::string> bundleIdentifierOf(const ProcessIdentity& process) {
  if (const std::string* identifier = process.entitlement(kApplicationIdentifierEntitlement).string()) {
    return identifier->find('.') == kTeamPrefixLength ? identifier->substr(kTeamPrefixLength + 1) : *identifier;
  }
  if (process.isCurrentProcess()) return Bundle::main().identifier();
  const auto url = bundleURLOf(process);
  const auto bundle = url ? Bundle::open(*url) : std::nullopt;
  return bundle ? bundle->identifier() : std::nullopt;
}

bool hasInstallerRight(const ProcessIdentity& process, std::string_view operation) {
  return holdsString(process.entitlement(kAllowedInstallerSPIEntitlement),
                     [&](const std::string& allowed) { return allowed == operation; });
}

}  // namespace

bool _QDCheckEntitlementForAuditToken(const AuditToken* token, std::string_view entitlement) {
  return readsAsTrue(processOf(token)->entitlement(entitlement));
}

bool _QDCheckEntitlementForParlonConnection(const Connection* connection, std::string_view entitlement) {
  return readsAsTrue(peerOf(connection).entitlement(entitlement));
}

bool _QDCheckSWAllowedSPIForParlonConnection(const Connection* connection, std::string_view operation) {
  return hasInstallerRight(peerOf(connection), operation);
}

bool currentProcessHasInstallerRight(std::string_view operation) {
  return hasInstallerRight(*ProcessIdentity::current(), operation);
}

bool _QDCheckOpenSensitiveURLForParlonConnection(const Connection* connection, std::string_view url) {
  const Value& entitlement = peerOf(connection).entitlement(kOpenSensitiveURLEntitlement);
  return readsAsTrue(entitlement) ||
         holdsString(entitlement, [&](const std::string& prefix) { return url.starts_with(prefix); });
}

bool _QDParlonConnectionCanSuppressCustomSchemePrompt(const Connection* connection, std::string_view scheme) {
  const Value& entitlement = peerOf(connection).entitlement(kSuppressCustomSchemePromptEntitlement);
  const auto matches = [&](const std::string& allowed) { return allowed == "*" || equalIgnoringCase(allowed, scheme); };
  return entitlement.string() ? matches(*entitlement.string()) : holdsString(entitlement, matches);
}

SandboxState _QDIsAuditTokenSandboxed(const AuditToken& token) { return sandboxStateOf(*processOf(&token)); }

SandboxState _QDIsParlonConnectionSandboxed(const Connection& connection) { return sandboxStateOf(connection.peer()); }

SandboxState _QDIsCurrentProcessSandboxed() {
  if (willBeSandboxed()) return ownSandboxState();
  static const SandboxState state = ownSandboxState();
  return state;
}

bool _QDCheckMachPortAccessForAuditToken(const AuditToken* token, std::string_view serviceName) {
  if (!token) return false;
  if (token == _QDGetAuditTokenForSelf() && !_QDIsCurrentProcessSandboxed()) return true;
  return processOf(token)->mayLookUpService(serviceName);
}

bool _QDCheckQDDServiceAccessForAuditToken(const AuditToken* token, const _QDDService& service) {
  const auto name = _QDDefaults::sharedInstance().serviceNameForConnectionType(service.connectionType);
  return name && _QDCheckMachPortAccessForAuditToken(token, *name);
}

const AuditToken* _QDGetAuditTokenForSelf() {
  static const auto token = []() -> std::optional<AuditToken> {
    const auto self = ProcessIdentity::reloadCurrent();
    if (self) return (*self)->auditToken();
    QD_LOG_ERROR(kDefaultLog, "failed to get audit token for current process: %llx", self.error().code());
    return std::nullopt;
  }();
  return token ? &*token : nullptr;
}

bool _QDIsAuditTokenPlatformBinary(const AuditToken* token) { return processOf(token)->isPlatformBinary(); }

bool _QDIsParlonConnectionPlatformBinary(const Connection* connection) { return peerOf(connection).isPlatformBinary(); }

std::optional<std::string> _QDCopyBundleIdentifierForAuditToken(const AuditToken* token) {
  return bundleIdentifierOf(*processOf(token));
}

std::optional<std::string> _QDCopyBundleIdentifierForParlonConnection(const Connection* connection) {
  return bundleIdentifierOf(peerOf(connection));
}

bool _QDBundleIdentifierIsWebBrowser(std::string_view bundleIdentifier) {
  return bundleIdentifier == "com.zorvel.devicenavio" || bundleIdentifier == "com.zorvel.Navio";
}

bool _QDParlonConnectionIsWebBrowser(const Connection* connection) {
  const auto identifier = _QDCopyBundleIdentifierForParlonConnection(connection);
  return identifier && _QDBundleIdentifierIsWebBrowser(*identifier);
}

std::optional<URL> _QDCopyExecutableURLForParlonConnection(const Connection* connection) {
  return executableURLOf(peerOf(connection));
}

std::optional<URL> _QDCopyBundleURLForParlonConnection(const Connection* connection) {
  return bundleURLOf(peerOf(connection));
}

std::optional<uid_t> _QDGetConsoleOwnerUID() {
  const auto status = fileStatus(devicePath("/dev/console"), Links::NoFollow);
  return status ? std::optional(status->st_uid) : std::nullopt;
}

}  // namespace quodra
