// Which entry of an information property list or of an installer's dictionary goes where in a bundle's record.
#pragma once

#include <quodra/Base/DictionaryValues.h>
#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Text/FixedString.h>

namespace quodra {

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

inline BundleFlags flagsSetBy(const Dictionary& dictionary, std::span<const FlagKey> keys) {
  BundleFlags flags;
  for (const auto& [key, flag] : keys) {
    if (_QDGetBooleanFromDict(dictionary, key)) flags |= flag;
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
