// The dump's blocks for bundles and their volumes.

#include <quodra/Base/Defaults.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Dump/Dump.h>
#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeRecord.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {
namespace {

constexpr FlagName<BundleFlag> kBundleFlagNames[] = {
    {BundleFlag::ZorvelInternal, "zorvel-internal"},
    {BundleFlag::HasDisplayName, "has-display-name"},
    {BundleFlag::UIElement, "ui-element"},
    {BundleFlag::BackgroundOnly, "bg-only"},
    {BundleFlag::ShellScript, "shell-script"},
    {BundleFlag::OneInstance, "one-instance"},
    {BundleFlag::InTrash, "trash"},
    {BundleFlag::LaunchDisabled, "launch-disabled"},
    {BundleFlag::ExecutableForBundle, "exec-for-bundle"},
    {BundleFlag::Incomplete, "incomplete"},
    {BundleFlag::Quarantined, "quarantined"},
    {BundleFlag::RequiresOldJavaStub, "requires-old-java-stub"},
    {BundleFlag::RequiresPocketraOS, "requires-pocketra-os"},
    {BundleFlag::RequiresPocketraSimulator, "requires-pocketra-simulator"},
    {BundleFlag::RequiresJavaRuntime, "requires-java-runtime"},
    {BundleFlag::VersionTooLow, "version-too-low"},
    {BundleFlag::Placeholder, "is-Placeholder"},
    {BundleFlag::AppUpdate, "is-AppUpdate"},
    {BundleFlag::KioskryApp, "is-Kioskry-App"},
    {BundleFlag::BetaApp, "is-Beta-App"},
    {BundleFlag::RestrictedDownload, "restricted-download"},
    {BundleFlag::PurchasedRedownload, "is-purchased-redownload"},
    {BundleFlag::ContainsSettingsBundle, "contains-settings-bundle"},
    {BundleFlag::HandlesFileURL, "handles-file-url"},
    {BundleFlag::Wildcard, "wildcard"},
    {BundleFlag::SupportsAudiobooks, "supports-audiobooks"},
    {BundleFlag::ExternallyPlayableContent, "externally-playable-content"},
    {BundleFlag::FileSharingEnabled, "file-sharing-enabled"},
    {BundleFlag::SupportsOpenInPlace, "supports-open-in-place"},
    {BundleFlag::SupportsPurgeableLocalStorage, "supports-purgeable-local-storage"},
    {BundleFlag::InBackupSnapshot, "in-backup-snapshot"},
    {BundleFlag::InGenerationalStorage, "in-generational-storage"},
    {BundleFlag::Applet, "is-applet"},
    {BundleFlag::RequiresGarbageCollection, "requires-garbage-collection"},
    {BundleFlag::Deletable, "is-deletable"},
    {BundleFlag::LaunchProhibited, "launch-prohibited"},
    {BundleFlag::AlwaysAvailable, "always-available-app"},
    {BundleFlag::SupportsODR, "supports-odr"},
    {BundleFlag::HasCustomNotification, "has-custom-notification"},
    {BundleFlag::HasWatchGlance, "has-watch-glance"},
    {BundleFlag::HasParallelPlaceholder, "has-parallel-placeholder"},
    {BundleFlag::UPPValidated, "UPP-validated"},
    {BundleFlag::SkipWatchInstall, "skip-watch-install"},
    {BundleFlag::DeviceBasedZPR, "device-based-ZPR"},
};

constexpr FlagName<PlistContentFlag> kContentFlagNames[] = {
    {PlistContentFlag::Environment, "has-environment"},
    {PlistContentFlag::QuarantinePathExclusion, "has-quarantine-path-exclusion"},
    {PlistContentFlag::ArchitecturePriority, "has-exec-archs"},
    {PlistContentFlag::MinimumSystemVersionByArchitecture, "has-min-sys-version-by-arch"},
    {PlistContentFlag::LaunchLabel, "launch-with-label"},
    {PlistContentFlag::DirectionsModes, "has-directions-app-modes"},
    {PlistContentFlag::BackgroundModes, "has-pvbackgroundmodes"},
    {PlistContentFlag::AudioComponents, "has-audiocomponents"},
    {PlistContentFlag::AppTags, "has-vlapptags"},
    {PlistContentFlag::VPNPlugins, "has-vpn-plugins"},
    {PlistContentFlag::RequiredDeviceCapabilities, "has-required-device-capabilities"},
    {PlistContentFlag::CohortMetadata, "has-cohort-metadata"},
    {PlistContentFlag::Subgenres, "has-subgenres"},
    {PlistContentFlag::ExternalAccessoryProtocols, "has-externalAccessory-protocols"},
    {PlistContentFlag::CustomBindings, "has-ignored-custom-bindings"},
};

constexpr FlagName<IconFlag> kIconFlagNames[] = {
    {IconFlag::RelativePath, "relative-icon-path"},
    {IconFlag::Prerendered, "has-prerendered-icon"},
    {IconFlag::SupportsAssetCatalog, "supports-asset-catalog"},
    {IconFlag::SupportsAlternateIcons, "supports-alternate-icons"},
};

constexpr FlagName<ArchitectureFlag> kArchitectureNames[] = {
    {ArchitectureFlag::PPC, "ppc"},       {ArchitectureFlag::PPC64, "ppc64"}, {ArchitectureFlag::I386, "i386"},
    {ArchitectureFlag::X86_64, "x86_64"}, {ArchitectureFlag::ARMv6, "armv6"}, {ArchitectureFlag::ARMv7, "armv7"},
    {ArchitectureFlag::ARM64, "arm64"},
};

constexpr FlagName<ItemFlag> kItemFlagNames[] = {
    {ItemFlag::File, "file"},
    {ItemFlag::Container, "container"},
    {ItemFlag::Package, "package"},
    {ItemFlag::Application, "application"},
    {ItemFlag::Alias, "alias"},
    {ItemFlag::Symlink, "symlink"},
    {ItemFlag::Volume, "volume"},
    {ItemFlag::Invisible, "invisible"},
    {ItemFlag::ExtensionHidden, "extension-hidden"},
    {ItemFlag::NativeApp, "native-app"},
    {ItemFlag::ClassicApp, "classic-app"},
    {ItemFlag::PrefersNative, "prefers-native-rbm"},
    {ItemFlag::PrefersClassic, "prefers-classic-rbm"},
    {ItemFlag::Scriptable, "scriptable"},
    {ItemFlag::Services, "services"},
    {ItemFlag::CustomServiceTypes, "kf-custom-service-types"},
    {ItemFlag::Executable, "executable"},
    {ItemFlag::UnsupportedFormat, "unsupported-format"},
};

constexpr FlagName<ContainerFlag> kContainerFlagNames[] = {
    {ContainerFlag::Local, "local"},
    {ContainerFlag::Root, "root"},
    {ContainerFlag::DiskImage, "disk-image"},
    {ContainerFlag::SystemManaged, "sys-managed"},
};

// A dictionary with more entries than this is only counted.
constexpr size_t kMostEntriesShown = 16;

class BundleBlock {
 public:
  BundleBlock(FILE* stream, QDContext& context, BundleUnit unit, const QDBundleData& bundle)
      : _stream(stream), _context(context), _db(context.db()), _out(stream, _db), _unit(unit), _bundle(bundle) {}

  void show() const {
    showHeading();
    showInstallation();
    showNames();
    showIdentity();
    showFlags();
    showContents();
    showChangeOnDisk();
    showDictionary(_bundle.entitlements, "entitlements:", "entitlements:", "%lu entitlements");
    showDictionary(_bundle.groupContainers, "groups:", "group ctrs:", "%lu group containers");
    showDictionary(_bundle.sandboxEnvironmentVariables, "environment:", "environment:", "%lu environment variables");
    showOwnedRecords();
  }

 private:
  void showHeading() const {
    if (_bundle._clas == QDBundleClass::Application) _out.print("BundleClass: kQDBundleClassApplication\n");
    if (_bundle._clas == QDBundleClass::SystemPlaceholder) _out.print("BundleClass: kQDBundleClassSystemPlaceholder\n");
    _out.print("Container mount state: %s\n", _QDContainerCopyShortDescription(_db, _bundle.container));
    _out.heading("bundle", _unit, _bundle.revision == kBundleRecordRevision ? "" : format(" (%lu)", _bundle.revision));
  }

  void showInstallation() const {
    if (_bundle.compatibilityState) _out.number("Compatibility:", _bundle.compatibilityState);
    if (_bundle.installFailureReason) _out.number("InstallFailure:", _bundle.installFailureReason);

    std::vector<std::string> uuids, families;
    for (const StringRef uuid : _bundle.machOUUIDs) {
      if (!uuid) break;
      uuids.emplace_back(stringCharacters(_db, uuid).view());
    }
    for (const uint32_t family : arrayValues<uint32_t>(_db, _bundle.deviceFamilies))
      families.push_back(std::to_string(family));
    _out.text("Mach-O UUIDs:", join(uuids, ", "));
    _out.text("Device Families:", join(families, ", "));
    _out.strings("Counterpart IDs:", _bundle.counterpartIdentifiers);

    _out.number("sequenceNum:", _bundle.sequenceNumber);
    _out.number("itemID:", _bundle.itemID);
    _out.number("FamilyID:", _bundle.familyID);
    _out.number("PurchaserID:", _bundle.purchaserYRID);
    _out.number("DownloaderID:", _bundle.downloaderYRID);
    _out.number("installType:", _bundle.installType);
    _out.text("appContainer:", _QDAliasCopyShortDescription(_db, _bundle.appContainerAlias));
    _out.text("dataContainer:", _QDAliasCopyShortDescription(_db, _bundle.dataContainerAlias));
    _out.text("path:", _QDAliasCopyShortDescription(_db, _bundle.alias));
  }

  void showNames() const {
    _out.string("name:", _bundle.name);
    _out.string("displayName:", _bundle.displayName);
    _out.string("itemName:", _bundle.itemName);
    _out.string("teamID:", _bundle.teamID);
    _out.number("staticSize:", _bundle.staticDiskUsage);
    _out.number("storeFront:", _bundle.storefront);
    _out.number("versionID:", _bundle.versionIdentifier);
    _out.string("sourceAppID:", _bundle.sourceAppIdentifier);
    _out.string("ratingLabel:", _bundle.ratingLabel);
    _out.number("ratingRank:", _bundle.ratingRank);
    _out.string("genre::", _bundle.genre);
    _out.number("genreID:", _bundle.genreID);
  }

  void showIdentity() const {
    const auto withReference = [&](StringRef string) {
      return format("%s (0x%x)", stringCharacters(_db, string).view(), string.value);
    };
    const QDVersionNumber version = _bundle._version;
    _out.text("identifier:", withReference(_bundle.exactIdentifier));
    _out.text("canonical id:", withReference(_bundle.identifier));
    _out.string("vendor:", _bundle.vendorName);
    _out.string("type:", _bundle.appType);
    _out.text("version:", format("%@ (%@)", _QDVersionNumberCopyStringRepresentation(version), bytesOf(version)));
    _out.string("versionString:", _bundle.bundleVersion);
    _out.string("displayVersion:", _bundle.shortVersionString);
    _out.string("codeInfoID:", _bundle.codeInfoIdentifier);
    _out.string("signerOrg:", _bundle.signerOrganization);
    _out.text("mod date:", formatDate(_QDBundleDataGetModTime(_bundle), DateStyle::Short));
    _out.text("reg date:", formatDate(_QDBundleDataGetRegTime(_bundle), DateStyle::Short));
    if (_bundle.retries) _out.number("retries:", _bundle.retries);
    _out.text("type code:", format("'%s'", _QDPrintableOSType(_bundle._qvfType)));
    _out.text("creator code:", format("'%s'", _QDPrintableOSType(_bundle._qvfCreator)));
  }

  void showFlags() const {
    if (_bundle._bundleFlags.bits()) _out.flags("bundle flags:", _bundle._bundleFlags, kBundleFlagNames);
    if (const PlistContentFlags content = _bundle._plistContentFlags; !content.empty()) {
      // Bindings that were registered have not been ignored.
      const PlistContentFlags named =
          _bundle.claims || _bundle.types ? content.without(PlistContentFlag::CustomBindings) : content;
      _out.text("plist flags:", format("%s(%016llx)", flagWords(named, kContentFlagNames), content));
    }
    if (!_bundle._iconFlags.empty()) _out.flags("Icon flags:", _bundle._iconFlags, kIconFlagNames);
    if (!_bundle._archFlags.empty()) _out.flags("arch flags:", _bundle._archFlags, kArchitectureNames);
    if (!_bundle._itemFlags.empty()) _out.flags("item flags:", _bundle._itemFlags, kItemFlagNames);
  }

  void showContents() const {
    _out.string("iconName:", _bundle.primaryIconName);
    _out.plist("iconDict:", _bundle.iconsDict);
    _out.strings("icons:", _bundle.iconFileNames);
    _out.string("executable:", _bundle.execPath);
    _out.number("inode:", _bundle._inoBundle);
    _out.number("exec inode:", _bundle._inoExec);
    _out.number("container id:", _bundle.container.value);
    _out.version("min version:", _bundle._minSystemVersion);
    _out.version("max version:", _bundle._maxSystemVersion);
    _out.version("mach min ver:", _bundle._execMinOSVersion);
    _out.version("execSDK ver:", _bundle._execSDKVersion);
    _out.plist("properties:", _bundle.plistRarities);
    _out.plist("plistCommon:", _bundle.commonPlistEntries);
    _out.string("library:", _bundle.libraryPath);
    _out.strings("library items:", _bundle.libraryItems);
    const std::vector<std::string> schemes = _QDDatabaseGetStringArray(_db, _bundle.schemesWhitelist);
    _out.text("schemesList:", schemes.empty() ? "NONE" : join(schemes, ", "));
    _out.strings("activityTypes:", _bundle.activityTypes);
  }

  void showChangeOnDisk() const {
    if (!_QDDefaults::sharedInstance().isServer()) return;
    const Result<Date> modified = _QDBundleCopyOrCheckNode(_db, _unit).and_then([](const FSNode& node) {
      return node.getContentModificationDate();
    });
    if (!modified || storedTime(*modified) == _bundle._mtime) return;
    _out.text("bundleModDate:", formatDate(_QDBundleDataGetModTime(_bundle), DateStyle::Medium));
    _out.text("NodeModDate:", formatDate(*modified, DateStyle::Medium));
  }

  void showDictionary(PlistUnit plist, std::string_view label, std::string_view summaryLabel,
                      std::string_view summary) const {
    const size_t count = plistDictionary(_db, plist).entries().size();
    count > kMostEntriesShown ? _out.text(summaryLabel, format(summary, count)) : _out.plist(label, plist);
  }

  void showOwnedRecords() const {
    const auto rule = [&] { _out.print("\t--------------------------------------------------------\n"); };
    for (const auto unit : copyArrayValues<TypeUnit>(_db, _bundle.types)) {
      rule();
      if (const GXTypeData* type = _GXTypeGet(_db, unit)) _GXTypeDisplay(_stream, _context, unit, *type);
    }
    for (const auto unit : copyArrayValues<ClaimUnit>(_db, _bundle.claims)) {
      rule();
      if (const QDClaimData* claim = _QDClaimGet(_db, unit)) _QDDisplayClaimData(_stream, _context, unit, *claim);
    }
    for (const auto unit : copyArrayValues<PluginUnit>(_db, _bundle.plugins)) {
      rule();
      if (const QDPluginData* plugin = _QDGetPlugin(_db, unit)) _out.string("plugin Identifier:", plugin->identifier);
    }
  }

  FILE* const _stream;
  QDContext& _context;
  QDDatabase& _db;
  const DumpWriter _out;
  const BundleUnit _unit;
  const QDBundleData _bundle;  // A copy, since looking for the bundle may refresh its container.
};

}  // namespace

void _QDDisplayBundleData(FILE* stream, QDContext& context, BundleUnit unit, const QDBundleData& record) {
  BundleBlock(stream, context, unit, record).show();
}

void _QDDisplayContainerData(FILE* stream, QDContext& context, ContainerUnit unit, const QDContainerData& record) {
  const QDDatabase& db = context.db();
  const DumpWriter out(stream, db);
  out.heading("volume", unit);
  out.text("path:",
           _QDAliasCopyPath(db, record.volumeAlias).value_or(record.flags.has(ContainerFlag::Root) ? "/" : "#"));
  if (record.diskImageAlias) out.text("disk image:", _QDAliasCopyShortDescription(db, record.diskImageAlias));
  out.flags("flags:", record.flags, kContainerFlagNames);
  out.text("state:", _QDContainerCopyShortDescription(db, unit));
  record.mountState == MountState::Mounted ? out.number("volume:", record.volumeIdentifier) : out.labelOnly("volume:");
}

}  // namespace quodra
