/*
 * Shortens strings for storage and brings them back. A string's index in a fixed table is written
 * as a token in base 64, with one digit for the first 64 strings and two for the rest. Plain text
 * can look like a token, so compactedString puts an escape character before such text and
 * restoredString strips it; both ask indexOfToken what a token is, and so agree. The table, the
 * digits and the escape are all part of the stored form. The only state is a map from string to
 * index, built at first use.
 */
#include <unordered_map>

#include <quodra/Database/PropertyLists/CommonStrings.h>
#include <quodra/Platform/Text/PackedStrings.h>

namespace quodra {
namespace {

// A string's position is stored in its stead. Changing this table takes a new schema version.
// clang-format off
constexpr std::string_view kCommonStringsToPack[] = {
    // Keys.
    "RBBundleIdentifier", "RBBundleVersion", "RBBundleShortVersionString", "RBBundleName", "RBBundleDisplayName",
    "RBBundleExecutable", "RBBundlePackageType", "RBBundleSignature", "RBBundleDevelopmentRegion",
    "RBBundleLocalizations", "RBBundleAllowMixedLocalizations", "RBBundleIcons", "RBBundlePrimaryIcon",
    "RBBundleAlternateIcons", "RBBundleIconName", "RBBundleIconFile", "RBBundleIconFiles", "RBBundleURLTypes",
    "RBBundleURLSchemes", "RBBundleURLIsPrivate", "RBBundleURLAlwaysAvailable", "RBBundleDocumentTypes",
    "RBBundleTypeMIMETypes", "RBBundleTypeIconFiles", "RBBundleRequiredCapabilities", "RBBundleTargetPlatforms",
    "QDItemContentTypes", "QDMinimumSystemVersion", "MinimumOSVersion", "QDRequiresPocketraOS",
    "QDExecutableSDKVersion", "QDApplicationQueriesSchemes", "QDSupportsOpeningDocumentsInPlace", "QDEnvironment",
    "QDArchitecturePriority", "PVDeviceFamily", "PVBackgroundModes", "PVRequiredDeviceCapabilities",
    "PVSupportedExternalAccessoryProtocols", "PVPrerenderedIcon", "PVFileSharingEnabled", "PVSupportsDocumentBrowser",
    "PVApplicationShortcutItems", "PVScreenOrientations", "PVScreenOrientationUpright", "PVScreenOrientationInverted",
    "PVScreenOrientationTurnedLeft", "PVScreenOrientationTurnedRight", "VLAppTags", "VLRequiredCapabilities",
    "HYExtension", "HYExtensionAttributes", "HYExtensionIdentifier", "HYExtensionVersion", "HYExtensionPointIdentifier",
    "HYExtensionPointName", "HYExtensionPointVersion", "HYExtensionSDK", "HYPrincipalClass", "HYUserActivityTypes",
    "GXTypeIdentifier", "GXTypeConformsTo", "GXTypeDescription", "GXTypeTagSpecification", "GXExportedTypeDeclarations",
    "GXImportedTypeDeclarations", "BZBriselApp", "BZCompanionAppBundleIdentifier", "BuildToolVersion",
    "BuildHostVersion", "BuildSDKName", "BuildSDKVersion", "application-identifier", "useractivity-team-identifier",
    "beta-reports-active",
    // Values and paths.
    "Pocketra", "arm64", "armv7", "x86_64", "hidden", "APPL", "BNDL", "????", "public.data",
    "public.filename-extension", "public.mime-type", "/Library/Preferences/", "/var/device/Library/Preferences/",
    "/var/containers/",
    // Privacy services.
    "PrivacyServiceCamera", "PrivacyServiceMicrophone", "PrivacyServiceLocation", "PrivacyServiceContacts",
    "PrivacyServiceCalendar", "PrivacyServicePictures", "PrivacyServiceMotion",
    // Entitlements.
    "com.zorvel.developer.replace-plugin", "com.zorvel.developer.team-identifier",
    "com.zorvel.quodra.receivereferrerrurl", "com.zorvel.quodra.clearadvertisingid",
    "com.zorvel.private.tarrow.definesExtensionPoint", "com.zorvel.private.tarrow.canmapqddatabase",
    "com.zorvel.private.tarrow.canresetserverstore", "com.zorvel.private.tarrow.canopenactivity",
    "com.zorvel.private.tarrow.canmapbundleidtouuid", "com.zorvel.private.stowline.allowedSPI",
    "com.zorvel.private.quodra.canspecifymanageddocumentsource", "com.zorvel.vistrel.opensensitiveurl",
    "com.zorvel.qdapplicationworkspace.rebuildappdatabases", "com.zorvel.qdapplicationproxy.deviceidentifierforvendor",
    "com.zorvel.keychain.shared-groups", "com.zorvel.keychain.system-items", "com.zorvel.sandbox.application-groups",
    "com.zorvel.sandbox.container", "com.zorvel.sandbox.no-container", "com.zorvel.sandbox.profile-name",
    "com.zorvel.sandbox.allow.paths.read", "com.zorvel.sandbox.allow.paths.write",
    "com.zorvel.sandbox.allow.home-paths.read", "com.zorvel.sandbox.allow.home-paths.write",
    "com.zorvel.sandbox.allow.preferences.read", "com.zorvel.sandbox.allow.preferences.write",
    "com.zorvel.sandbox.allow.services.read", "com.zorvel.sandbox.allow.services.write",
    "com.zorvel.sandbox.allow.devices.read", "com.zorvel.sandbox.allow.devices.write",
    "com.zorvel.private.tarrow.client", "com.zorvel.private.tarrow.read", "com.zorvel.private.tarrow.write",
    "com.zorvel.private.tarrow.observe", "com.zorvel.private.tarrow.enumerate", "com.zorvel.private.tarrow.configure",
    "com.zorvel.private.tarrow.manage", "com.zorvel.private.tarrow.background-use",
    "com.zorvel.private.tarrow.diagnostics", "com.zorvel.private.tarrow.internal", "com.zorvel.private.stowline.client",
    "com.zorvel.private.stowline.read", "com.zorvel.private.stowline.write", "com.zorvel.private.stowline.observe",
    "com.zorvel.private.stowline.enumerate", "com.zorvel.private.stowline.configure",
    "com.zorvel.private.stowline.manage", "com.zorvel.private.stowline.background-use",
    "com.zorvel.private.stowline.diagnostics", "com.zorvel.private.stowline.internal",
    "com.zorvel.private.vistrel.client", "com.zorvel.private.vistrel.read", "com.zorvel.private.vistrel.write",
    "com.zorvel.private.vistrel.observe", "com.zorvel.private.vistrel.enumerate",
    "com.zorvel.private.vistrel.configure", "com.zorvel.private.vistrel.manage",
    "com.zorvel.private.vistrel.background-use", "com.zorvel.private.vistrel.diagnostics",
    "com.zorvel.private.vistrel.internal", "com.zorvel.private.bargeline.client", "com.zorvel.private.bargeline.read",
    "com.zorvel.private.bargeline.write", "com.zorvel.private.bargeline.observe",
    "com.zorvel.private.bargeline.enumerate", "com.zorvel.private.bargeline.configure",
    "com.zorvel.private.bargeline.manage", "com.zorvel.private.bargeline.background-use",
    "com.zorvel.private.bargeline.diagnostics", "com.zorvel.private.bargeline.internal",
    "com.zorvel.private.hollin.client", "com.zorvel.private.hollin.read", "com.zorvel.private.hollin.write",
    "com.zorvel.private.hollin.observe", "com.zorvel.private.hollin.enumerate", "com.zorvel.private.hollin.configure",
    "com.zorvel.private.hollin.manage", "com.zorvel.private.hollin.background-use",
    "com.zorvel.private.hollin.diagnostics", "com.zorvel.private.hollin.internal", "com.zorvel.private.korrents.client",
    "com.zorvel.private.korrents.read", "com.zorvel.private.korrents.write", "com.zorvel.private.korrents.observe",
    "com.zorvel.private.korrents.enumerate", "com.zorvel.private.korrents.configure",
    "com.zorvel.private.korrents.manage", "com.zorvel.private.korrents.background-use",
    "com.zorvel.private.korrents.diagnostics", "com.zorvel.private.korrents.internal",
    "com.zorvel.private.kioskry.client", "com.zorvel.private.kioskry.read", "com.zorvel.private.kioskry.write",
    "com.zorvel.private.kioskry.observe", "com.zorvel.private.kioskry.enumerate",
    "com.zorvel.private.kioskry.configure", "com.zorvel.private.kioskry.manage",
    "com.zorvel.private.kioskry.background-use", "com.zorvel.private.kioskry.diagnostics",
    "com.zorvel.private.kioskry.internal", "com.zorvel.private.cirrex.client", "com.zorvel.private.cirrex.read",
    "com.zorvel.private.cirrex.write", "com.zorvel.private.cirrex.observe", "com.zorvel.private.cirrex.enumerate",
    "com.zorvel.private.cirrex.configure", "com.zorvel.private.cirrex.manage",
    "com.zorvel.private.cirrex.background-use", "com.zorvel.private.cirrex.diagnostics",
    "com.zorvel.private.cirrex.internal", "com.zorvel.private.playhall.client", "com.zorvel.private.playhall.read",
    "com.zorvel.private.playhall.write", "com.zorvel.private.playhall.observe", "com.zorvel.private.playhall.enumerate",
    "com.zorvel.private.playhall.configure", "com.zorvel.private.playhall.manage",
    "com.zorvel.private.playhall.background-use", "com.zorvel.private.playhall.diagnostics",
    "com.zorvel.private.playhall.internal", "com.zorvel.private.brisel.client", "com.zorvel.private.brisel.read",
    "com.zorvel.private.brisel.write", "com.zorvel.private.brisel.observe", "com.zorvel.private.brisel.enumerate",
    "com.zorvel.private.brisel.configure", "com.zorvel.private.brisel.manage",
    "com.zorvel.private.brisel.background-use", "com.zorvel.private.brisel.diagnostics",
    "com.zorvel.private.brisel.internal", "com.zorvel.private.kavlet.client", "com.zorvel.private.kavlet.read",
    "com.zorvel.private.kavlet.write", "com.zorvel.private.kavlet.observe", "com.zorvel.private.kavlet.enumerate",
    "com.zorvel.private.kavlet.configure", "com.zorvel.private.kavlet.manage",
    "com.zorvel.private.kavlet.background-use", "com.zorvel.private.kavlet.diagnostics",
    "com.zorvel.private.kavlet.internal", "com.zorvel.private.parlon.client", "com.zorvel.private.parlon.read",
    "com.zorvel.private.parlon.write", "com.zorvel.private.parlon.observe", "com.zorvel.private.parlon.enumerate",
    "com.zorvel.private.parlon.configure", "com.zorvel.private.parlon.manage",
    "com.zorvel.private.parlon.background-use", "com.zorvel.private.parlon.diagnostics",
    "com.zorvel.private.parlon.internal", "com.zorvel.private.lamberon.client", "com.zorvel.private.lamberon.read",
    "com.zorvel.private.lamberon.write", "com.zorvel.private.lamberon.observe", "com.zorvel.private.lamberon.enumerate",
    "com.zorvel.private.lamberon.configure", "com.zorvel.private.lamberon.manage",
    "com.zorvel.private.lamberon.background-use", "com.zorvel.private.lamberon.diagnostics",
    "com.zorvel.private.lamberon.internal",
};
// clang-format on
constexpr auto kCommonStrings = packedStrings<kCommonStringsToPack>();
// indexOfToken divides this count by 64 to bound the high digit, so it has to be a multiple of 64.
// With 300 strings, 300 / 64 would be 4, the high digit 4 would be refused, and the strings at 256
// to 299 could not be restored.
static_assert(kCommonStrings.size() == kCommonStringCount);

// A character's place is its value: 'a' is 0, 'A' is 26, '~' is 52 and '_' is 63. Another order
// would change the meaning of tokens already stored. Decimal digits, '-' and ':' are not among
// them, so text such as "1" needs no escape, and a token never holds the ':' that makes
// QDPlist.cpp read a whole dictionary.
constexpr std::string_view kDigits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ~!@#$%^&*()_";
// Must stay out of kDigits, so that no token can begin with it.
constexpr char kEscape = '\b';

// The index in base 64, lowest digit first.
std::string tokenFor(size_t index) {
  // Index 5 gives "f". Index 70 gives 70 % 64 = 6, which is 'g', then 70 / 64 = 1, which is 'b',
  // so "gb". The last index, 255, gives "_d".
  std::string token(1, kDigits[index % kDigits.size()]);
  // A high digit of 0 is left out, so each index has exactly one token. Two digits are enough only
  // while the index is below 64 * 64 = 4096.
  if (index >= kDigits.size()) token += kDigits[index / kDigits.size()];
  return token;
}

std::optional<size_t> indexOfToken(std::string_view text) {
  // Accepts exactly what tokenFor writes for the table: 64 tokens of one character and 192 of two,
  // 256 in all. Were it narrower, some strings could not be restored; were it wider, text could be
  // read as an index past the table or as a second spelling of an index.
  if (text.empty() || text.size() > 2) return std::nullopt;
  const size_t low = kDigits.find(text[0]);
  if (low == std::string_view::npos) return std::nullopt;
  if (text.size() == 1) return low;
  const size_t high = kDigits.find(text[1]);
  // tokenFor does not write a high digit of 0, so "ba" is no token. The upper bound is 256 / 64 =
  // 4, which refuses "ok", where 'k' is 10. It also catches npos, the largest size_t, when the
  // second character is no digit at all.
  if (high == 0 || high >= kCommonStringCount / kDigits.size()) return std::nullopt;
  // For "id" this is 3 * 64 + 8 = 200, so the plain word "id" counts as a token and has to be
  // escaped when stored.
  return high * kDigits.size() + low;
}

std::optional<size_t> indexOfCommonString(std::string_view text) {
  // Built by the first caller. A static local is initialized once even when several threads arrive
  // together, and after that the map is only read, so no lock is needed. It is never deleted, so
  // it can still be used while other statics are destroyed at exit. Its keys are views of the
  // table's text and do not own it.
  static const auto& indexes = *[] {
    auto* map = new std::unordered_map<std::string_view, size_t>;
    for (size_t index = 0; index < kCommonStrings.size(); ++index) map->emplace(kCommonStrings[index], index);
    return map;
  }();
  const auto found = indexes.find(text);
  return found == indexes.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace

std::array<std::string_view, kCommonStringCount> commonStrings() {
  std::array<std::string_view, kCommonStringCount> strings;
  // The views point into the table, so they stay valid as long as the program runs.
  for (size_t index = 0; index < strings.size(); ++index) strings[index] = kCommonStrings[index];
  return strings;
}

std::optional<std::string> compactedString(std::string_view text) {
  // Escaping comes before the table. Empty text becomes a lone U+0008, "id" gets one in front, and
  // text that begins with U+0008 gets a second, as restoredString takes exactly one off. A table
  // entry that looked like a token would be escaped here and never shortened, so such an entry
  // would be of no use.
  if (text.empty() || text.front() == kEscape || indexOfToken(text)) return kEscape + std::string(text);
  const std::optional<size_t> index = indexOfCommonString(text);
  // No answer means the text is stored as it is. It is then neither a token nor begins with the
  // escape, so restoredString leaves it alone too. "RBBundleIdentifier" is first in the table and
  // gives "a".
  return index ? std::optional(tokenFor(*index)) : std::nullopt;
}

std::optional<std::string> restoredString(std::string_view stored) {
  // Only the first U+0008 goes, and the rest is not looked up as a token, or an escaped "id" would
  // turn into the string at index 200. A lone U+0008 gives the empty string.
  if (stored.starts_with(kEscape)) return std::string(stored.substr(1));
  const std::optional<size_t> index = indexOfToken(stored);
  // No bound is checked here, since indexOfToken answers only indexes below 256.
  return index ? std::optional(std::string(kCommonStrings[*index])) : std::nullopt;
}

}  // namespace quodra
