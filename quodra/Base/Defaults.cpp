#include <unistd.h>

#include <cstdlib>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Device/Containers.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr const char* kDaemonIdentifier = "com.zorvel.qdd";
constexpr const char* kDaemonGroupIdentifier = "systemgroup.com.zorvel.qdd";
constexpr size_t kSecretSize = 32;

constexpr uid_t kLastUserWithoutPreferences = 99;
constexpr uid_t kLastSystemUser = 299;

// By connection type.
constexpr std::string_view kServiceSuffixes[] = {
    ".mapdb",
    ".modifydb",
    ".openurl",
    ".open",
    ".plugin",
    ".parlon",
    ".installation",
    ".advertisingidentifiers",
    ".trustedsignatures",
};

// The users -2 and -1 stand for nobody, and count as the lowest.
bool isUserUpTo(uid_t user, uid_t last) { return user <= last || user >= static_cast<uid_t>(-2); }

const char* environmentOr(const char* name, const char* fallback) {
  const char* const value = std::getenv(name);
  return value ? value : fallback;
}

long environmentNumber(const char* name) { return std::strtol(environmentOr(name, "0"), nullptr, 10); }

// A path that does not fit is no container: a shortened one would be another directory.
std::optional<URL> containerURL(std::string_view path) {
  if (path.empty() || path.size() >= kFSNodePathCapacity) return std::nullopt;
  return URL::file(path, true);
}

std::optional<URL> cachesOf(const Result<std::string>& container) {
  return container ? containerURL(appendingPathComponent(*container, "Library/Caches")) : std::nullopt;
}

std::optional<URL> fileIn(const std::optional<URL>& directory, std::string_view name) {
  if (!directory) return std::nullopt;
  return directory->appendingPathComponent(name);
}

bool preferenceIsTrue(std::string_view key) { return Preferences::ofCurrentApplication().boolean(key).value_or(false); }

}  // namespace

std::optional<URL> _QDDefaults::Detected::systemContainerURL() {
  if (const char* const directory = std::getenv("QD_DATABASE_DIR")) return containerURL(directory);
  return cachesOf(systemContainerPath(kDaemonIdentifier));
}

std::optional<URL> _QDDefaults::Detected::systemGroupContainerURL() {
  return cachesOf(systemGroupContainerPath(kDaemonGroupIdentifier));
}

std::optional<URL> _QDDefaults::Detected::userContainerURL() {
  return cachesOf(userContainerPath(ContainerClass::Service, kDaemonIdentifier, ContainerCreation::WhenMissing));
}

bool _QDDefaults::Detected::inSyncBubble() {
  static constinit std::atomic<bool> inside = false;
  if (environmentNumber("RUNNING_IN_SYNC_BUBBLE") == 1) inside = true;
  return inside;
}

bool _QDDefaults::Detected::zorvelInternal() {
  static const bool isInternal = deviceFact(kInternalBuildFact).isTrue();
  return isInternal;
}

bool _QDDefaults::Detected::inFGTestRigInsecure() {
  static const bool inRig = zorvelInternal() && equalIgnoringASCIICase(processName(), "fgtest");
  return inRig;
}

bool _QDDefaults::Detected::hasServer() {
  static const bool wanted = !std::getenv("QD_NO_SERVER") && environmentNumber("SYSTEM_CONFIGURATION_NO_SERVER") == 0;
  return wanted;
}

bool _QDDefaults::Detected::hasPersistentPreferences() {
  return !isUserUpTo(effectiveUserID(), kLastUserWithoutPreferences) && !std::getenv("QD_NO_PERSISTENT_PREFS");
}

_QDDefaults::_QDDefaults() : _ivarQueue(Queue::concurrent("com.zorvel.quodra.defaults")) {}

_QDDefaults& _QDDefaults::sharedInstance() {
  static auto& defaults = *new _QDDefaults;
  return defaults;
}

std::optional<URL> _QDDefaults::systemContainerURL() const {
  return _QDLazyLoadObject(_systemContainerURL, _ivarQueue, Detected::systemContainerURL);
}

std::optional<URL> _QDDefaults::systemGroupContainerURL() const {
  return _QDLazyLoadObject(_systemGroupContainerURL, _ivarQueue, Detected::systemGroupContainerURL);
}

std::optional<URL> _QDDefaults::userContainerURL() const {
  return _QDLazyLoadObject(_userContainerURL, _ivarQueue, Detected::userContainerURL);
}

std::optional<URL> _QDDefaults::databaseStoreFileURL() const {
  const char* const prefix = environmentOr("QD_NAME_PREFIX", "com.zorvel.Quodra");
  return fileIn(systemContainerURL(), format("%s-%03d-v2.twstore", prefix, currentSchemaVersion()));
}

std::optional<URL> _QDDefaults::dbSentinelFileURL() const {
  return fileIn(systemContainerURL(), "com.zorvel.Quodra.dirty");
}

std::optional<URL> _QDDefaults::dbRecoveryFileURL() const {
  return fileIn(systemContainerURL(), "com.zorvel.Quodra.error");
}

std::optional<URL> _QDDefaults::preferencesFileURL() const {
  return fileIn(userContainerURL(), "com.zorvel.Quodra.plist");
}

std::optional<URL> _QDDefaults::securePeferencesFileURL() const {
  return fileIn(userContainerURL(), "com.zorvel.quodra.secure-prefs.plist");
}

std::optional<URL> _QDDefaults::queriedSchemesMapFileURL() const {
  return fileIn(userContainerURL(), "com.zorvel.qddschemes.plist");
}

std::optional<URL> _QDDefaults::identifiersFileURL() const {
  return fileIn(systemGroupContainerURL(), "com.zorvel.qddidentifiers.plist");
}

bool _QDDefaults::abortIfMayNotMapDatabase() const {
  return _zorvelInternal && preferenceIsTrue("QDAbortIfMayNotMapDatabase");
}

bool _QDDefaults::issueSandboxExceptionsIfMayNotMapDatabase() const {
  return !_zorvelInternal || !preferenceIsTrue("QDDisableDatabaseSandboxExceptions");
}

uid_t _QDDefaults::proxyUIDForUID(uid_t user) { return isUserUpTo(user, kLastSystemUser) ? 0 : user; }

uid_t _QDDefaults::proxyUIDForCurrentEffectiveUID() const {
  // Only a process of user 0 can act as one user now and as another later.
  static const std::optional<uid_t> fixedUser =
      ::getuid() != 0 || _inFGTestRigInsecure ? std::optional(effectiveUserID()) : std::nullopt;
  return proxyUIDForUID(fixedUser ? *fixedUser : effectiveUserID());
}

namespace {

bool allowsMixedLocalizations() {
  static const bool allows =
      booleanReading(Bundle::main().infoDictionary()["RBBundleAllowMixedLocalizations"]).value_or(false);
  return allows;
}

}  // namespace

std::optional<std::vector<std::string>> _QDDefaults::preferredLocalizations() const {
  if (auto overriding = _QDStringLocalizer::preferredLocalizationsForFGTests()) return overriding;
  if (!allowsMixedLocalizations()) return Bundle::main().preferredLocalizations();
  if (proxyUIDForCurrentEffectiveUID() != 0) return preferredLanguages();

  const Value languages = Preferences::ofAnyApplication(Preferences::User::Device).value(kLanguagesPreference);
  if (!languages.array()) return std::nullopt;
  return languages.strings();
}

bool _QDDefaults::arePreferredLocalizations(const std::vector<std::string>& languages) const {
  // The test rig's list and the preferences may change at any time; the main bundle's is the one of its first call.
  if (_inFGTestRigInsecure || allowsMixedLocalizations()) return preferredLocalizations() == languages;
  return Bundle::main().preferredLocalizations() == languages;
}

const Data& _QDDefaults::HMACSecret() const {
  _QDAssertRunningInServer("HMACSecret");
  static const auto& secret = *new Data(randomBytes(kSecretSize));
  return secret;
}

std::optional<std::string> _QDDefaults::serviceNameForConnectionType(QDDConnectionType type) const {
  static const auto& base = *new std::string(environmentOr("QDD_SERVICE_BASE", kDaemonIdentifier));
  const auto index = static_cast<size_t>(type);
  if (index >= std::size(kServiceSuffixes)) return std::nullopt;
  return std::string(base).append(kServiceSuffixes[index]);
}

std::string _QDDefaults::debugDescription() const {
  const std::pair<const char*, std::optional<URL>> paths[] = {
      {"databaseStoreFileURL", databaseStoreFileURL()},       {"queriedSchemesMapFileURL", queriedSchemesMapFileURL()},
      {"identifiersFileURL", identifiersFileURL()},           {"preferencesFileURL", preferencesFileURL()},
      {"securePeferencesFileURL", securePeferencesFileURL()},
  };
  const std::pair<const char*, bool> switches[] = {
      {"isServer", isServer()},
      {"hasServer", hasServer()},
      {"inEducationMode", isInEducationMode()},
      {"hasPersistentPreferences", hasPersistentPreferences()},
      {"allowsAlternateIcons", allowsAlternateIcons()},
      {"abortIfMayNotMapDatabase", abortIfMayNotMapDatabase()},
      {"isSimulator", isSimulator()},
      {"inSyncBubble", isInSyncBubble()},
      {"inFGTestRigInsecure", isInFGTestRigInsecure()},
      {"zorvelInternal", isZorvelInternal()},
  };
  std::vector<std::string> serviceNames;
  while (auto name = serviceNameForConnectionType(static_cast<QDDConnectionType>(serviceNames.size()))) {
    serviceNames.push_back(*std::move(name));
  }

  std::string text = format("<_QDDefaults: %p>\nPaths:\n", this);
  for (const auto& [label, url] : paths) text += format("\t%s: %@\n", label, url);
  text += "Environment:\n";
  for (const auto& [label, isOn] : switches) text += format("\t%s: %s\n", label, isOn ? "YES" : "NO");
  text += format("Timeing:\n\tdatabaseSaveInterval: %lf\n\tdatabaseSaveLatency: %lf\n", databaseSaveInterval().count(),
                 databaseSaveLatency().count());
  return text + format("Service names: %@", serviceNames);
}

}  // namespace quodra
