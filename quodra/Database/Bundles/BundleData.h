// The stored record of a registered bundle, and what can be told from the record alone. Any thread.
#pragma once

#include <array>

#include <quodra/Base/Bundles/Processor.h>
#include <quodra/Base/Text/OSType.h>
#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Database/Units.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/Flags.h>

namespace quodra {

enum class QDBundleClass : uint32_t {
  None = 0,  // In a lookup: any class.
  Generic = 1,
  Application = 2,
  Framework = 3,
  MetadataImporter = 4,
  Action = 5,
  Widget = 6,
  PreviewGenerator = 7,
  Library = 8,
  PreferencePane = 9,
  CannedSearch = 10,
  CoreTypes = 11,
  Plugin = 12,
  VPNPlugin = 13,
  SystemPlaceholder = 14,
};

enum class BundleFlag : uint64_t {
  ZorvelInternal = 1ull << 0,
  HasDisplayName = 1ull << 1,
  UIElement = 1ull << 2,
  BackgroundOnly = 1ull << 3,
  ShellScript = 1ull << 4,
  OneInstance = 1ull << 5,
  InTrash = 1ull << 6,
  LaunchDisabled = 1ull << 7,
  ExecutableForBundle = 1ull << 8,
  Incomplete = 1ull << 9,
  Quarantined = 1ull << 10,
  RequiresOldJavaStub = 1ull << 11,
  RequiresPocketraOS = 1ull << 12,
  RequiresJavaRuntime = 1ull << 13,
  VersionTooLow = 1ull << 14,
  ProfileValidated = 1ull << 15,
  KioskryApp = 1ull << 16,
  RestrictedDownload = 1ull << 17,
  Placeholder = 1ull << 18,
  AppUpdate = 1ull << 19,
  RequiresPocketraSimulator = 1ull << 20,
  BetaApp = 1ull << 21,
  PurchasedRedownload = 1ull << 22,
  WatchApp = 1ull << 23,
  AdHocSigned = 1ull << 26,
  HandlesFileURL = 1ull << 27,
  Wildcard = 1ull << 28,
  SupportsAudiobooks = 1ull << 29,
  ExternallyPlayableContent = 1ull << 30,
  FileSharingEnabled = 1ull << 31,
  ContainsSettingsBundle = 1ull << 32,
  SupportsOpenInPlace = 1ull << 33,
  SupportsPurgeableLocalStorage = 1ull << 34,
  InBackupSnapshot = 1ull << 35,
  InGenerationalStorage = 1ull << 36,
  Applet = 1ull << 37,
  Containerized = 1ull << 38,
  RequiresGarbageCollection = 1ull << 39,
  Deletable = 1ull << 40,
  LaunchProhibited = 1ull << 41,
  AlwaysAvailable = 1ull << 42,
  SupportsODR = 1ull << 43,
  HasCustomNotification = 1ull << 44,
  HasWatchGlance = 1ull << 45,
  HasParallelPlaceholder = 1ull << 46,
  UPPValidated = 1ull << 47,
  SkipWatchInstall = 1ull << 48,
  PlayhallEnabled = 1ull << 49,
  PlayhallEverEnabled = 1ull << 50,
  DeviceBasedZPR = 1ull << 51,
};
QD_FLAGS(BundleFlag);
using BundleFlags = Flags<BundleFlag>;

// Which of the rarer entries the information property list has.
enum class PlistContentFlag : uint32_t {
  Environment = 0x1,
  QuarantinePathExclusion = 0x2,
  ArchitecturePriority = 0x4,
  MinimumSystemVersionByArchitecture = 0x8,
  LaunchLabel = 0x80,
  DirectionsModes = 0x100,
  BackgroundModes = 0x200,
  AudioComponents = 0x400,
  AppTags = 0x800,
  VPNPlugins = 0x1000,
  RequiredDeviceCapabilities = 0x2000,
  CohortMetadata = 0x4000,
  ExternalAccessoryProtocols = 0x8000,
  CustomBindings = 0x10000,
  Subgenres = 0x20000,
};
QD_FLAGS(PlistContentFlag);
using PlistContentFlags = Flags<PlistContentFlag>;

// What kind of file-system item something is.
enum class ItemFlag : uint32_t {
  File = 0x1,
  Package = 0x2,
  Application = 0x4,
  Container = 0x8,  // A directory.
  Alias = 0x10,
  Symlink = 0x20,
  Invisible = 0x40,
  NativeApp = 0x80,
  ClassicApp = 0x100,
  PrefersNative = 0x200,
  PrefersClassic = 0x400,
  Scriptable = 0x800,
  Volume = 0x1000,
  Executable = 0x2000,
  CustomServiceTypes = 0x20000,
  ExtensionHidden = 0x100000,
  Services = 0x200000,
  UnsupportedFormat = 0x400000,
  // Item information repeats four of the architectures here.
  PPC = 0x2000000,
  I386 = 0x4000000,
  PPC64 = 0x8000000,
  X86_64 = 0x10000000,
};
QD_FLAGS(ItemFlag);
using ItemFlags = Flags<ItemFlag>;

enum class IconFlag : uint8_t {
  RelativePath = 0x1,
  Prerendered = 0x2,
  SupportsAssetCatalog = 0x4,
  SupportsAlternateIcons = 0x8,
};
QD_FLAGS(IconFlag);

enum class HighResolutionFlag : uint8_t { Capable = 0x1, Explicit = 0x2, CanMagnify = 0x4 };
QD_FLAGS(HighResolutionFlag);

enum class AppIdleFlag : uint8_t { Capable = 0x1, LegacySDK = 0x4 };
QD_FLAGS(AppIdleFlag);

enum class ArchitectureFlag : uint16_t {
  PPC = 0x1,
  PPC64 = 0x2,
  I386 = 0x4,
  X86_64 = 0x8,
  ARMv6 = 0x10,
  ARMv7 = 0x20,
  ARM64 = 0x40,
};
QD_FLAGS(ArchitectureFlag);
using ArchitectureFlags = Flags<ArchitectureFlag>;

inline constexpr uint8_t kBundleRecordRevision = 10;

#pragma pack(push, 4)
// BundleFlags that are safe to use where they lie, on a four-byte boundary.
class StoredBundleFlags {
 public:
  constexpr StoredBundleFlags(BundleFlags flags = {}) : _bits(flags.bits()) {}
  constexpr StoredBundleFlags(BundleFlag flag) : StoredBundleFlags(BundleFlags(flag)) {}
  constexpr operator BundleFlags() const { return BundleFlags::fromBits(_bits); }

  constexpr uint64_t bits() const { return _bits; }
  constexpr bool has(BundleFlags flags) const { return flags.has(*this); }
  constexpr void set(BundleFlags flags, bool on = true) { _bits = on ? _bits | flags.bits() : _bits & ~flags.bits(); }

 private:
  uint64_t _bits;
};

// A record owns a count of each string, and its arrays, property lists and aliases, and the records that its arrays
// list. Only the container is shared. Times are seconds since 2001. Copy a 64-bit field; do not bind a reference to it.
struct QDBundleData {
  QDBundleClass _clas = QDBundleClass::None;
  StoredBundleFlags _bundleFlags;
  PlistContentFlags _plistContentFlags;
  ItemFlags _itemFlags;
  Flags<IconFlag> _iconFlags;
  Flags<HighResolutionFlag> _highResFlags;
  Flags<AppIdleFlag> _appIdleFlags;
  uint8_t _reserved1 = 0;
  ArchitectureFlags _archFlags;
  uint16_t _reserved2 = 0;
  OSType _qvfType = 0;
  OSType _qvfCreator = 0;
  uint64_t _inoBundle = 0;
  uint64_t _inoExec = 0;
  int32_t _mtime = 0;  // The bundle's modification time when it was registered.
  int32_t _rtime = 0;  // When it was registered.
  QDVersionNumber _version = kQDVersionNumberNull;
  QDVersionNumber _minSystemVersion = kQDVersionNumberNull;
  QDVersionNumber _maxSystemVersion = kQDVersionNumberNull;
  QDVersionNumber _execSDKVersion = kQDVersionNumberNull;
  QDVersionNumber _execMinOSVersion = kQDVersionNumberNull;
  std::array<StringRef, 4> machOUUIDs{};  // Up to the first that is none.
  uint64_t sequenceNumber = 0;
  uint64_t compatibilityState = 0;
  uint64_t installFailureReason = 0;
  uint64_t itemID = 0;
  ArrayID deviceFamilies;  // Of numbers.
  uint32_t installType = 0;
  StringRef teamID;
  StringRef identifier;  // Folded.
  StringRef exactIdentifier;
  StringRef name;
  StringRef displayName;
  StringRef companionAppID;
  ArrayID counterpartIdentifiers;  // Of strings.
  StringRef briselVersion;
  StringRef complicationPrincipalClass;
  ArrayID supportedComplicationFamilies;  // Of strings.
  StringRef filename;  // The name in `alias`, folded. Finding a bundle by its location relies on that.
  StringRef bundleVersion;
  StringRef shortVersionString;
  StringRef signerIdentity;
  StringRef codeInfoIdentifier;
  StringRef signerOrganization;
  StringRef appType;
  uint64_t staticDiskUsage = 0;
  uint64_t purchaserYRID = 0;
  uint64_t downloaderYRID = 0;
  uint64_t familyID = 0;
  StringRef vendorName;
  StringRef itemName;
  uint64_t storefront = 0;
  uint64_t versionIdentifier = 0;
  uint64_t ratingRank = 0;
  StringRef ratingLabel;
  uint64_t genreID = 0;
  StringRef genre;
  StringRef sourceAppIdentifier;
  StringRef appVariant;
  StringRef primaryIconName;
  PlistUnit iconsDict;
  ArrayID iconFileNames;  // Of strings.
  StringRef execPath;     // Relative to the bundle, as is the next.
  StringRef libraryPath;
  ArrayID libraryItems;  // Of strings, each to be appended to libraryPath.
  ArrayID claims;
  ArrayID types;
  ArrayID services;
  ArrayID plugins;
  ArrayID extensionPoints;
  ArrayID activityTypes;     // Of strings.
  ArrayID schemesWhitelist;  // Of strings.
  AliasUnit alias;
  AliasUnit appContainerAlias;
  AliasUnit dataContainerAlias;
  ContainerUnit container;
  uint8_t revision = kBundleRecordRevision;
  uint8_t retries = 0;
  uint8_t _reserved3 = 0;
  uint8_t _reserved4 = 0;
  PlistUnit plistRarities;
  PlistUnit commonPlistEntries;
  PlistUnit entitlements;
  PlistUnit groupContainers;
  PlistUnit sandboxEnvironmentVariables;
  uint32_t _reserved5 = 0;
};
#pragma pack(pop)

static_assert(sizeof(QDBundleData) == 408 && std::has_unique_object_representations_v<QDBundleData>);
static_assert(offsetof(QDBundleData, _bundleFlags) == 4 && offsetof(QDBundleData, _archFlags) == 24 &&
              offsetof(QDBundleData, _mtime) == 52 && offsetof(QDBundleData, machOUUIDs) == 100 &&
              offsetof(QDBundleData, identifier) == 160 && offsetof(QDBundleData, filename) == 196 &&
              offsetof(QDBundleData, staticDiskUsage) == 224 && offsetof(QDBundleData, genreID) == 292 &&
              offsetof(QDBundleData, claims) == 336 && offsetof(QDBundleData, alias) == 364 &&
              offsetof(QDBundleData, revision) == 380 && offsetof(QDBundleData, plistRarities) == 384);

// A date as records keep it: whole seconds, and the nearest that fits.
QD_EXPORT int32_t storedTime(Date date);
constexpr Date dateOfStoredTime(int32_t time) { return {static_cast<double>(time)}; }

inline Date _QDBundleDataGetModTime(const QDBundleData& bundle) { return dateOfStoredTime(bundle._mtime); }
inline Date _QDBundleDataGetRegTime(const QDBundleData& bundle) { return dateOfStoredTime(bundle._rtime); }
inline void _QDBundleDataSetModTime(QDBundleData& bundle, Date date) { bundle._mtime = storedTime(date); }
inline void _QDBundleDataSetRegTime(QDBundleData& bundle, Date date) { bundle._rtime = storedTime(date); }

inline bool isPlaceholder(const QDBundleData& bundle) { return bundle._bundleFlags.has(BundleFlag::Placeholder); }

inline bool _QDBundleDataIsInUnsupportedLocation(const QDBundleData& bundle) {
  return bundle._bundleFlags.has(BundleFlag::InTrash | BundleFlag::InBackupSnapshot |
                                 BundleFlag::InGenerationalStorage);
}

// This system rules out no format.
constexpr ItemFlags _QDBundleDataGetUnsupportedFormatFlag() { return {}; }

QD_EXPORT bool _QDBinaryCanExecute(ArchitectureFlags architectures, BundleFlags flags,
                                   CPUType processor = _QDGetCPUType());

// Whether an entry of the information property list is one that is kept in `commonPlistEntries`.
QD_EXPORT bool _QDBundleInfoPlistKeyIsCommon(std::string_view key);

}  // namespace quodra
