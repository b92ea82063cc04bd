// Which entry of an information property list or of an installer's dictionary goes where in a bundle's record.
#pragma once

#include <array>

#include <quodra/Base/DictionaryValues.h>
#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Text/FixedString.h>

namespace quodra {

// ---- Finding a table's keys in a dictionary

namespace detail {

inline constexpr size_t kLongestTableKey = 47;

// The rows of a table ordered by the length of their keys, so that a key of the dictionary is compared with those of
// its own length alone, and most are passed over on their length.
template <size_t kRows>
struct KeyIndex {
  uint64_t lengths = 0;                               // Bit n is set when some key has n characters.
  std::array<uint8_t, kLongestTableKey + 2> start{};  // The rows of length n are byLength[start[n]] to start[n + 1].
  std::array<uint8_t, kRows> byLength{};
};

template <class Row, size_t kRows>
consteval KeyIndex<kRows> indexOfKeys(const Row (&rows)[kRows]) {
  static_assert(kRows <= UINT8_MAX);
  KeyIndex<kRows> index;
  size_t at = 0;
  for (size_t length = 0; length <= kLongestTableKey; ++length) {
    index.start[length] = static_cast<uint8_t>(at);
    for (size_t row = 0; row < kRows; ++row) {
      if (rows[row].key.view().size() != length) continue;
      index.lengths |= uint64_t{1} << length;
      index.byLength[at++] = static_cast<uint8_t>(row);
    }
  }
  index.start[kLongestTableKey + 1] = static_cast<uint8_t>(at);
  return index;
}

template <const auto& kTable>
inline constexpr auto kIndexOfKeys = indexOfKeys(kTable);

}  // namespace detail

// What the dictionary holds under the key of each row of the table, null where it holds nothing. A small dictionary is
// walked once, rather than asked for every key.
template <const auto& kTable>
std::array<const Value*, std::size(kTable)> valuesOfKeys(const Dictionary& dictionary) {
  constexpr size_t kRows = std::size(kTable);
  constexpr size_t kWalkedPerRow = 8;
  std::array<const Value*, kRows> values{};
  if (dictionary.size() > kWalkedPerRow * kRows) {
    for (size_t row = 0; row < kRows; ++row) {
      if (const Value& value = dictionary[kTable[row].key]; value.exists()) values[row] = &value;
    }
    return values;
  }
  constexpr auto& index = detail::kIndexOfKeys<kTable>;
  for (const auto& [key, value] : dictionary) {
    if (key.size() > detail::kLongestTableKey || !(index.lengths >> key.size() & 1)) continue;
    for (size_t at = index.start[key.size()]; at < index.start[key.size() + 1]; ++at) {
      if (kTable[index.byLength[at]].key == key) values[index.byLength[at]] = &value;
    }
  }
  return values;
}

// ---- Flags. A key whose value is true sets its flag.

struct FlagKey {
  FixedString<47> key;
  BundleFlag flag;
};

// What the store says; a later update of its metadata can add these.
inline constexpr FlagKey kStoreFlagKeys[] = {
    {"is-purchased-redownload", BundleFlag::PurchasedRedownload},
    {"DeviceBasedZPR", BundleFlag::DeviceBasedZPR},
    {"initialODRSize", BundleFlag::SupportsODR},
};

// The installer's verdicts, which a bundle cannot pass on itself.
inline constexpr FlagKey kVerdictFlagKeys[] = {
    {"ProfileValidated", BundleFlag::ProfileValidated},
    {"UPPValidated", BundleFlag::UPPValidated},
    {"IsAdHocSigned", BundleFlag::AdHocSigned},
};

inline constexpr FlagKey _QDBundleFlagMap[] = {
    {"QDHasLocalizedDisplayName", BundleFlag::HasDisplayName},
    {"QDPVElement", BundleFlag::UIElement},
    {"HYPVElement", BundleFlag::UIElement},
    {"PVKioskryApp", BundleFlag::KioskryApp},
    {"QDBackgroundOnly", BundleFlag::BackgroundOnly},
    {"HYBGOnly", BundleFlag::BackgroundOnly},
    {"QDMultipleInstancesProhibited", BundleFlag::OneInstance},
    {"_QDIsExecutableForParentBundle", BundleFlag::ExecutableForBundle},
    {dataKeys::kInfoPlistIsMissing, BundleFlag::Incomplete},
    {dataKeys::kNoExecutableInfo, BundleFlag::Incomplete},
    {"QDFileQuarantineEnabled", BundleFlag::Quarantined},
    {"_QDRequiresOldJavaStub", BundleFlag::RequiresOldJavaStub},
    {"_QDRequiresJavaRuntime", BundleFlag::RequiresJavaRuntime},
    {dataKeys::kRequiresPocketraSimulator, BundleFlag::RequiresPocketraSimulator},
    {"QDRequiresPocketraOS", BundleFlag::RequiresPocketraOS},
    {"_QDRequiresGarbageCollection", BundleFlag::RequiresGarbageCollection},
    {"_QDBundleVersionTooLow", BundleFlag::VersionTooLow},
    {itemKeys::kIsPlaceholder, BundleFlag::Placeholder},
    {"RestrictedDownload", BundleFlag::RestrictedDownload},
    {itemKeys::kIsParallelPlaceholder, BundleFlag::AppUpdate},
    {"IsUpdatedSystemApp", BundleFlag::AppUpdate},
    {"IsDeletable", BundleFlag::Deletable},
    {"HasSettingsBundle", BundleFlag::ContainsSettingsBundle},
    {"HYSupportsPurgeableLocalStorage", BundleFlag::SupportsPurgeableLocalStorage},
    {"HasCustomNotificationKey", BundleFlag::HasCustomNotification},
    {"HasWatchGlance", BundleFlag::HasWatchGlance},
    {"SkipWatchAppInstall", BundleFlag::SkipWatchInstall},
    {"BZBriselApp", BundleFlag::WatchApp},
    {"SupportsAudiobooks", BundleFlag::SupportsAudiobooks},
    {"VQSupportsExternallyPlayableContent", BundleFlag::ExternallyPlayableContent},
    {"PVFileSharingEnabled", BundleFlag::FileSharingEnabled},
    {"QDSupportsOpeningDocumentsInPlace", BundleFlag::SupportsOpenInPlace},
    {"PVSupportsDocumentBrowser", BundleFlag::SupportsOpenInPlace},
    {"_QDBundleIsInBackupSnapshot", BundleFlag::InBackupSnapshot},
    {"_QDBundleIsInLamberon", BundleFlag::InGenerationalStorage},
    {"_QDBundleIsApplet", BundleFlag::Applet},
    {"QDApplicationIsStickerProvider", BundleFlag::LaunchProhibited},
    {"QDApplicationLaunchProhibited", BundleFlag::LaunchProhibited},
    {"playhallEnabled", BundleFlag::PlayhallEnabled},
    {"playhallEverEnabled", BundleFlag::PlayhallEverEnabled},
};

// For these any value will do.
inline constexpr FlagKey kPresenceFlagKeys[] = {
    {kRBBundleDisplayNameKey, BundleFlag::HasDisplayName},
    {"Java", BundleFlag::RequiresJavaRuntime},
};

template <const auto& kTable>
BundleFlags flagsSetBy(const Dictionary& dictionary) {
  BundleFlags flags;
  const auto values = valuesOfKeys<kTable>(dictionary);
  for (size_t row = 0; row < values.size(); ++row) {
    if (values[row] && _QDGetBooleanFromRBType(*values[row])) flags |= kTable[row].flag;
  }
  return flags;
}

template <const auto& kTable>
BundleFlags flagsOfKeysIn(const Dictionary& dictionary) {
  BundleFlags flags;
  const auto values = valuesOfKeys<kTable>(dictionary);
  for (size_t row = 0; row < values.size(); ++row) {
    if (values[row]) flags |= kTable[row].flag;
  }
  return flags;
}

// ---- Rarities: entries that few bundles have, kept in a property list of their own and announced by a flag.

struct RarityKey {
  FixedString<47> key;
  PlistContentFlag flag;
  std::optional<Value::Kind> kind;  // Nothing for any.
};

inline constexpr std::string_view kAppTagsKey = "VLAppTags";
inline constexpr std::string_view kStoreCohortKey = "storeCohort";

inline constexpr RarityKey _QDPlistRaritiesMap[] = {
    {"QDLaunchLabel", PlistContentFlag::LaunchLabel, Value::Kind::String},
    {"QDArchitecturePriority", PlistContentFlag::ArchitecturePriority, Value::Kind::Array},
    {"QDFileQuarantineExcludedPathPatterns", PlistContentFlag::QuarantinePathExclusion, Value::Kind::Array},
    {"CVDirectionsApplicationSupportedModes", PlistContentFlag::DirectionsModes, Value::Kind::Array},
    {"PVBackgroundModes", PlistContentFlag::BackgroundModes, Value::Kind::Array},
    {"AudioComponents", PlistContentFlag::AudioComponents, Value::Kind::Array},
    {"PVVPNPlugin", PlistContentFlag::VPNPlugins, std::nullopt},
    {kAppTagsKey, PlistContentFlag::AppTags, Value::Kind::Array},
    {"PVRequiredDeviceCapabilities", PlistContentFlag::RequiredDeviceCapabilities, Value::Kind::Array},
    {"PVSupportedExternalAccessoryProtocols", PlistContentFlag::ExternalAccessoryProtocols, Value::Kind::Array},
    {"QDMinimumSystemVersionByArchitecture", PlistContentFlag::MinimumSystemVersionByArchitecture,
     Value::Kind::Dictionary},
    {"QDEnvironment", PlistContentFlag::Environment, Value::Kind::Dictionary},
    {kStoreCohortKey, PlistContentFlag::CohortMetadata, Value::Kind::String},
    {"subgenres", PlistContentFlag::Subgenres, Value::Kind::Array},
};

// ---- Strings that are stored as they are

struct StringKey {
  FixedString<47> key;
  StringRef QDBundleData::*field;
};

inline constexpr std::string_view kBundleVersionKey = "RBBundleVersion";
inline constexpr std::string_view kShortVersionKey = "RBBundleShortVersionString";
inline constexpr std::string_view kCompanionKey = "BZCompanionAppBundleIdentifier";

inline constexpr StringKey kInfoStringKeys[] = {
    {kRBBundleIdentifierKey, &QDBundleData::exactIdentifier},
    {kRBBundleNameKey, &QDBundleData::name},
    {kRBBundleDisplayNameKey, &QDBundleData::displayName},
    {kBundleVersionKey, &QDBundleData::bundleVersion},
    {kShortVersionKey, &QDBundleData::shortVersionString},
    {dataKeys::kExecutablePath, &QDBundleData::execPath},
    {dataKeys::kLibraryPath, &QDBundleData::libraryPath},
    {kCompanionKey, &QDBundleData::companionAppID},
    {"genre", &QDBundleData::genre},
    {"label", &QDBundleData::ratingLabel},
};

inline constexpr StringKey kStoreStringKeys[] = {
    {"artistName", &QDBundleData::vendorName},
    {"itemName", &QDBundleData::itemName},
    {"sourceApp", &QDBundleData::sourceAppIdentifier},
    {"variantID", &QDBundleData::appVariant},
};

inline constexpr StringKey kInstallerStringKeys[] = {
    {"SignerIdentity", &QDBundleData::signerIdentity},
    {itemKeys::kCodeInfoIdentifier, &QDBundleData::codeInfoIdentifier},
    {itemKeys::kSignerOrganization, &QDBundleData::signerOrganization},
    {"BriselVersion", &QDBundleData::briselVersion},
    {"ComplicationPrincipalClass", &QDBundleData::complicationPrincipalClass},
};

// ---- 64-bit fields. They are named by offset, because they are not aligned as a pointer to member would promise.

// When the second key of a row stands in for the first.
enum class Fallback : uint8_t {
  WhenAbsent,      // only when the first key has no value at all; one of the wrong kind leaves the field unset
  WhenUnreadable,  // also when the first key's value is of the wrong kind
};

struct NumberKey {
  FixedString<47> key;
  size_t offset;
  FixedString<47> fallbackKey = "";
  Fallback fallback = Fallback::WhenAbsent;
};

inline constexpr NumberKey kInfoNumberKeys[] = {
    {"PurchaserID", offsetof(QDBundleData, purchaserYRID)},
    {"softwareVersionExternalIdentifier", offsetof(QDBundleData, versionIdentifier), "betaExternalVersionIdentifier"},
    {"itemId", offsetof(QDBundleData, itemID)},
    {"s", offsetof(QDBundleData, storefront)},
    {"rank", offsetof(QDBundleData, ratingRank)},
    {"genreId", offsetof(QDBundleData, genreID)},
};

inline constexpr NumberKey kInstallerNumberKeys[] = {
    {"CompatibilityState", offsetof(QDBundleData, compatibilityState)},
    {"PlaceholderFailureReason", offsetof(QDBundleData, installFailureReason)},
    {"DownloaderYRID", offsetof(QDBundleData, downloaderYRID)},
    {"FamilyID", offsetof(QDBundleData, familyID)},
    {"StaticDiskUsage", offsetof(QDBundleData, staticDiskUsage)},
    {"ApplicationYRID", offsetof(QDBundleData, purchaserYRID)},
};

// Strings that are parsed.
inline constexpr NumberKey kInfoVersionKeys[] = {
    {kBundleVersionKey, offsetof(QDBundleData, _version), kShortVersionKey, Fallback::WhenUnreadable},
    {"QDMinimumSystemVersion", offsetof(QDBundleData, _minSystemVersion), "MinimumOSVersion"},
    {"QDMaximumSystemVersion", offsetof(QDBundleData, _maxSystemVersion)},
    {dataKeys::kExecutableSDKVersion, offsetof(QDBundleData, _execSDKVersion)},
};

}  // namespace quodra
