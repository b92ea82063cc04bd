// A registered application, or the placeholder of one. Any thread may use a proxy, and a reference that it returns
// lasts as long as it does. What is not known is nothing, an empty list or zero.
//
//   const auto notes = QDApplicationProxy::applicationProxyForIdentifier("com.example.notes");
//   if (notes->isInstalled()) show(notes->localizedName(), notes->shortVersionString());
//
// QDBundleProxy has the name, the places, the entitlements and the information property list.
#pragma once

#include <functional>

#include <quodra/Workspace/Proxies/ApplicationState.h>
#include <quodra/Workspace/Proxies/DiskUsage.h>
#include <quodra/Workspace/Proxies/QDBundleProxy.h>

namespace quodra {

class Progress;
class QDKavletProxy;
struct ApplicationDetails;

class QD_EXPORT QDApplicationProxy final : public QDBundleProxy {
 public:
  using Strings = std::vector<std::string>;

  // ---- Finding an application. These three are never null: appState().isValid() tells whether one was found.

  // The installed application, else its placeholder, else a VPN plug-in. The identifier's case matters.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForIdentifier(std::string_view identifier);
  // Only the placeholder, or only the installed application. A process that may not map the database cannot choose.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForIdentifier(std::string_view identifier,
                                                                           bool placeholder);
  // The application registered at that bundle's folder; the identifier is not looked at.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForBundleURL(const URL& url);

  // These three are null when there is none, and in a process that may not map the database.

  // The application that belongs to this one on the paired device.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForCompanionIdentifier(std::string_view identifier);
  // What stands for a system application that was removed.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForSystemPlaceholder(std::string_view identifier);
  // By the store's number for it.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForItemID(uint64_t itemID);

  // ---- Identity

  // The bundle identifier, by which the registry knows it; nothing only for a proxy that found nothing.
  const std::optional<std::string>& applicationIdentifier() const { return bundleIdentifier(); }
  // "System", "User", "Internal" or another installer type; QDSystemApplicationType and the like name them.
  const std::optional<std::string>& applicationType() const { return bundleType(); }
  // The version to show to people.
  const std::optional<std::string>& shortVersionString() const;
  // Also tells an application from its placeholder.
  UUID uniqueIdentifier() const override;
  // The display name's variant for a context, such as "Car". Nothing when the application declares none.
  std::optional<std::string> localizedNameForContext(const std::optional<std::string>& context,
                                                     const Languages& languages = std::nullopt,
                                                     bool useShortNameOnly = false) const;
  // The name to show, in the first of `languages` that the bundle has a name in.
  std::optional<std::string> localizedNameWithPreferredLocalizations(const Languages& languages,
                                                                     bool useShortNameOnly) const override;

  // ---- State

  // Whether it was found, and whether it is installed, a placeholder, restricted or removed, as one value.
  const _QDApplicationState& appState() const { return _appState; }
  // An installed application, not a placeholder and not one that was not found.
  bool isInstalled() const { return _appState.isInstalled(); }
  // A placeholder: an application that is being installed, or whose install failed.
  bool isPlaceholder() const { return _appState.isPlaceholder(); }
  // Device management forbids it, by identifier or by rating.
  bool isRestricted() const { return _appState.isRestricted(); }
  // Whether device management allows its identifier, whatever its rating.
  bool isWhitelisted() const;
  // The application declares that it is never to be launched.
  bool isLaunchProhibited() const { return _bundleFlags.has(BundleFlag::LaunchProhibited); }
  // Whether the user may remove it now.
  bool isDeletable() const;
  // Neither happens on this system.
  bool isRemoveableSystemApp() const { return false; }
  bool isRemovedSystemApp() const { return false; }

  // ---- Installation

  // When the registry last registered it.
  Date registeredDate() const;
  // The bundle's modification time, in seconds since 2001.
  int32_t bundleModTime() const;
  // How a placeholder is being installed; zero for an installed application, which keeps it as the original type.
  uint32_t installType() const;
  // The install type that an installed application came with.
  uint32_t originalInstallType() const;
  // The installer's reason why the last install of this placeholder failed; zero when none did.
  uint64_t installFailureReason() const;
  // Null but for a placeholder; see QDApplicationWorkspace::installProgressForBundleID(). The two are the same.
  std::shared_ptr<Progress> installProgress() const;
  // The same as installProgress(), for callers that ask for it by this name.
  std::shared_ptr<Progress> installProgressSync() const { return installProgress(); }
  // A parallel placeholder, or an updated system application: it replaces one that is installed.
  bool isAppUpdate() const { return _bundleFlags.has(BundleFlag::AppUpdate); }
  // Whether a placeholder stands beside the installed application.
  bool hasParallelPlaceholder() const { return _bundleFlags.has(BundleFlag::HasParallelPlaceholder); }
  // For a proxy that an observer is given: whether it is the user who removes the application.
  bool userInitiatedUninstall() const { return _userInitiatedUninstall; }

  // In bytes.
  const _QDDiskUsage& diskUsage() const;
  // The bundle's own size.
  std::optional<uint64_t> staticDiskUsage() const { return diskUsage().staticUsage(); }
  // Its containers' size, asked of the installer.
  std::optional<uint64_t> dynamicDiskUsage() const { return diskUsage().dynamicUsage(); }
  // On-demand resources, which this system does not keep: always nothing.
  std::optional<uint64_t> ODRDiskUsage() const { return std::nullopt; }

  // ---- What it needs

  // The lowest system version that it runs on, as its information property list says.
  const std::optional<std::string>& minimumSystemVersion() const;
  // The highest, when it says.
  const std::optional<std::string>& maximumSystemVersion() const;
  // The architecture that it is to run as, when one was set for it.
  const std::optional<std::string>& preferredArchitecture() const;
  // The families of device that it is made for.
  const std::vector<int32_t>& deviceFamily() const;
  // Device capabilities that the device must have for it to run, as it declares them.
  Strings requiredDeviceCapabilities() const;

  // ---- What it offers

  // Its plug-ins, looked up at the first call.
  const std::vector<std::shared_ptr<QDKavletProxy>>& kavletPlugins() const;
  // The identifiers of its VPN plug-ins.
  Strings VPNPlugins() const;
  // The user activities that it can continue.
  const Strings& activityTypes() const;
  // What it may go on doing in the background ("audio", "location", ...).
  Strings PVBackgroundModes() const;
  // The kinds of directions that it gives ("car", "bus", ...).
  Strings directionsModes() const;
  // The accessory protocols that it speaks.
  Strings externalAccessoryProtocols() const;
  // The tags that its bundle gives it, for the store.
  Strings appTags() const;
  // Dictionaries.
  Array audioComponents() const;
  // The shortcuts that it declares for its icon, as dictionaries.
  Array staticShortcutItems() const;

  // Its documents may be shared with a computer.
  bool fileSharingEnabled() const { return _bundleFlags.has(BundleFlag::FileSharingEnabled); }
  // It brings a settings bundle.
  bool hasSettingsBundle() const { return _bundleFlags.has(BundleFlag::ContainsSettingsBundle); }
  // Documents are opened where they lie rather than copied into its inbox.
  bool supportsOpenInPlace() const { return _bundleFlags.has(BundleFlag::SupportsOpenInPlace); }
  // It plays audiobooks.
  bool supportsAudiobooks() const { return _bundleFlags.has(BundleFlag::SupportsAudiobooks); }
  // It plays content on other screens.
  bool supportsExternallyPlayableContent() const { return _bundleFlags.has(BundleFlag::ExternallyPlayableContent); }
  // Its local storage may be purged when the device runs short.
  bool supportsPurgeableLocalStorage() const { return _bundleFlags.has(BundleFlag::SupportsPurgeableLocalStorage); }
  // On-demand resources.
  bool supportsODR() const { return _bundleFlags.has(BundleFlag::SupportsODR); }
  // Its information property list says PVKioskryApp.
  bool isKioskryApp() const { return _bundleFlags.has(BundleFlag::KioskryApp); }
  // The installer says that the game service is on for it.
  bool isPlayhallEnabled() const { return _bundleFlags.has(BundleFlag::PlayhallEnabled); }
  // The installer says that the game service was ever on for it.
  bool playhallEverEnabled() const { return _bundleFlags.has(BundleFlag::PlayhallEverEnabled); }

  // ---- On the watch

  // It is a watch application.
  bool isBriselApp() const { return _bundleFlags.has(BundleFlag::WatchApp); }
  // It shows a glance on the watch.
  bool hasGlance() const { return _bundleFlags.has(BundleFlag::HasWatchGlance); }
  // It draws its own notifications on the watch.
  bool hasCustomNotification() const { return _bundleFlags.has(BundleFlag::HasCustomNotification); }
  // Its watch application is not to be installed with it.
  bool shouldSkipWatchAppInstall() const { return _bundleFlags.has(BundleFlag::SkipWatchInstall); }
  // Its application on the paired device, and those that stand for it on others.
  const std::optional<std::string>& companionApplicationIdentifier() const;
  const Strings& counterpartIdentifiers() const;

  // A proxy that came from another process knows none of these four.
  const std::optional<std::string>& briselVersion() const;
  bool hasComplication() const;
  const std::optional<std::string>& complicationPrincipalClass() const;
  const Strings& supportedComplicationFamilies() const;

  // ---- Signature

  // The team that signed it, as the installer or the bundle's record gives it.
  const std::optional<std::string>& teamID() const;
  // The organisation that signed it, when its record names one; this system checks no signatures.
  std::optional<std::string> signerOrganization() const override;
  // The installer validated a provisioning profile for it.
  bool profileValidated() const override { return _bundleFlags.has(BundleFlag::ProfileValidated); }
  // The installer validated a user-approved provisioning profile for it.
  bool UPPValidated() const override { return _bundleFlags.has(BundleFlag::UPPValidated); }
  // The installer says that it is signed ad hoc.
  bool isAdHocCodeSigned() const { return _bundleFlags.has(BundleFlag::AdHocSigned); }

  // ---- What the store says

  // The store's number for it; zero for one that did not come from the store.
  uint64_t itemID() const;
  // Its name in the store.
  const std::optional<std::string>& itemName() const;
  // The vendor that the store names.
  const std::optional<std::string>& vendorName() const;
  // The variant of the bundle that the store delivered for this device.
  const std::optional<std::string>& applicationVariant() const;
  // The application that had this one installed.
  const std::optional<std::string>& sourceAppIdentifier() const;
  // The storefront that it was bought in.
  uint64_t storeFront() const;
  // What the store noted about the cohort that it was bought by, as text.
  std::optional<std::string> storeCohortMetadata() const;

  // The store's genre, with its number and its subgenres (dictionaries) below.
  const std::optional<std::string>& genre() const;
  uint64_t genreID() const;
  Array subgenres() const;
  // The content rating: a higher rank is for an older audience.
  const std::optional<std::string>& ratingLabel() const;
  uint64_t ratingRank() const;

  // The store's number for this version is the second for a beta and the first for any other. The other is zero.
  bool isBetaApp() const { return _bundleFlags.has(BundleFlag::BetaApp); }
  uint64_t externalVersionIdentifier() const;
  uint64_t betaExternalVersionIdentifier() const;

  // Accounts. The last is the purchaser's, as text.
  uint64_t purchaserYRID() const;
  uint64_t downloaderYRID() const;
  uint64_t familyID() const;
  // The purchaser's account, as text.
  std::optional<std::string> applicationYRID() const;

  // It was downloaded again by an account that had bought it before.
  bool isPurchasedReDownload() const { return _bundleFlags.has(BundleFlag::PurchasedRedownload); }
  // Whether it is licensed to the device rather than to an account.
  bool isDeviceBasedZPR() const { return _bundleFlags.has(BundleFlag::DeviceBasedZPR); }
  // Whether the store could deliver it again.
  bool isMarketryVendable() const;
  // All that the installer has from the store.
  std::optional<Dictionary> getBundleMetadata() const;

  // ---- Icons. An application that has none gets the generic one.

  // The icon's bytes for a variant (a size and scale), through platformd's icon cache; nothing when none can be had.
  std::optional<Data> iconDataForVariant(int variant, uint32_t options = 0) const override;
  // The same, from the named icon files when it has them.
  std::optional<Data> iconDataForVariant(int variant, std::string_view preferredIconName, uint32_t options = 0) const;
  // The same from its primary icon, never an alternate one.
  std::optional<Data> primaryIconDataForVariant(int variant) const;
  // The folder with the icon files.
  const std::optional<URL>& resourcesDirectoryURL() const;
  // Its icons are to be shown as they are.
  bool iconIsPrerendered() const { return _iconFlags.has(IconFlag::Prerendered); }
  // Its icons lie in an asset catalogue rather than in files.
  bool iconUsesAssetCatalog() const { return _iconFlags.has(IconFlag::SupportsAssetCatalog); }

  // An application may declare alternate icons, but this system shows none: setting one fails at once as Unimplemented.
  bool supportsAlternateIconNames() const { return _iconFlags.has(IconFlag::SupportsAlternateIcons); }
  // Nothing: no alternate icon is ever chosen.
  std::optional<std::string> alternateIconName() const { return std::nullopt; }
  // Calls `result` with Unimplemented at once, on the calling thread.
  void setAlternateIconName(const std::optional<std::string>& name, const std::function<void(Result<>)>& result) const;
  // A serial queue for the caller's own icon work.
  static const Queue& iconQueue();

  // ---- Device identifiers. The daemon answers only a process that is entitled to them.

  // The same for all applications of one vendor on this device.
  std::optional<UUID> deviceIdentifierForVendor() const;
  // The null UUID while tracking is not allowed.
  std::optional<UUID> deviceIdentifierForAdvertising() const;
  // For the whole device. Returns at once.
  void clearAdvertisingIdentifier() const;

  // For logs.
  std::string description() const override;

  // ---- For the registry itself. A caller that passes a context is a reader.

  static std::shared_ptr<QDApplicationProxy> applicationProxyForIdentifier(std::string_view identifier,
                                                                           QDContext& context);
  // Null for a unit without a record.
  static std::shared_ptr<QDApplicationProxy> applicationProxyWithBundleUnitID(BundleUnit unit,
                                                                              const QDContext& context);

  QD_CODABLE;
  // Without an identifier the record's counts. `unit` may be none, and then `context` null.
  QDApplicationProxy(const QDContext* context, BundleUnit unit, std::optional<std::string_view> identifier);
  // The same with the unit's record, which the caller has just found in `context`, or null when it found none.
  QDApplicationProxy(const QDContext* context, BundleUnit unit, const QDBundleData* record,
                     std::optional<std::string_view> identifier);
  explicit QDApplicationProxy(Decoder& decoder);
  ~QDApplicationProxy() override;
  void encodeWithCoder(Encoder& encoder) const override;

  void setUserInitiatedUninstall(bool byUser) { _userInitiatedUninstall = byUser; }
  // The daemon, before it hands the proxy to a client that will ask for the name in `languages`, puts that name in, so
  // that the client need not ask again. Only before the proxy is shared, and only for one that `context` has just
  // found by its identifier.
  void _includeNameForLanguages(const std::vector<std::string>& languages, const QDContext& context);

 private:
  const ApplicationDetails& application() const;
  std::optional<std::string> displayNameThroughSnapshot() const;
  Value rareEntry(PlistContentFlag flag, std::string_view key) const;
  std::optional<Data> ownIconData(int variant, std::string_view preferredIconName, uint32_t options) const;

  _QDApplicationState _appState;
  Lazy<ApplicationDetails> _application;
  Lazy<_QDDiskUsage> _diskUsage;
  Lazy<std::vector<std::shared_ptr<QDKavletProxy>>> _plugins;
  std::atomic<bool> _userInitiatedUninstall = false;
  // The name that the daemon would give for these languages, without a context, and their list.
  std::optional<std::pair<std::vector<std::string>, std::string>> _nameForLanguages;
};

}  // namespace quodra
