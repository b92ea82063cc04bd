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
  static std::shared_ptr<QDApplicationProxy> applicationProxyForBundleURL(const URL& url);

  // These three are null when there is none, and in a process that may not map the database.

  // The application that belongs to this one on the paired device.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForCompanionIdentifier(std::string_view identifier);
  // What stands for a system application that was removed.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForSystemPlaceholder(std::string_view identifier);
  // By the store's number for it.
  static std::shared_ptr<QDApplicationProxy> applicationProxyForItemID(uint64_t itemID);

  // ---- Identity

  const std::optional<std::string>& applicationIdentifier() const { return bundleIdentifier(); }
  const std::optional<std::string>& applicationType() const { return bundleType(); }
  // The version to show to people.
  const std::optional<std::string>& shortVersionString() const;
  // Also tells an application from its placeholder.
  UUID uniqueIdentifier() const override;
  // The display name's variant for a context, such as "Car". Nothing when the application declares none.
  std::optional<std::string> localizedNameForContext(const std::optional<std::string>& context,
                                                     const Languages& languages = std::nullopt,
                                                     bool useShortNameOnly = false) const;
  std::optional<std::string> localizedNameWithPreferredLocalizations(const Languages& languages,
                                                                     bool useShortNameOnly) const override;

  // ---- State

  const _QDApplicationState& appState() const { return _appState; }
  bool isInstalled() const { return _appState.isInstalled(); }
  bool isPlaceholder() const { return _appState.isPlaceholder(); }
  bool isRestricted() const { return _appState.isRestricted(); }
  // Whether device management allows its identifier, whatever its rating.
  bool isWhitelisted() const;
  bool isLaunchProhibited() const { return _bundleFlags.has(BundleFlag::LaunchProhibited); }
  // Whether the user may remove it now.
  bool isDeletable() const;
  // Neither happens on this system.
  bool isRemoveableSystemApp() const { return false; }
  bool isRemovedSystemApp() const { return false; }

  // ---- Installation

  Date registeredDate() const;
  // The bundle's modification time, in seconds since 2001.
  int32_t bundleModTime() const;
  // How a placeholder is being installed; zero for an installed application, which keeps it as the original type.
  uint32_t installType() const;
  uint32_t originalInstallType() const;
  uint64_t installFailureReason() const;
  // Null but for a placeholder; see QDApplicationWorkspace::installProgressForBundleID(). The two are the same.
  std::shared_ptr<Progress> installProgress() const;
  std::shared_ptr<Progress> installProgressSync() const { return installProgress(); }
  bool isAppUpdate() const { return _bundleFlags.has(BundleFlag::AppUpdate); }
  // Whether a placeholder stands beside the installed application.
  bool hasParallelPlaceholder() const { return _bundleFlags.has(BundleFlag::HasParallelPlaceholder); }
  // For a proxy that an observer is given: whether it is the user who removes the application.
  bool userInitiatedUninstall() const { return _userInitiatedUninstall; }

  // In bytes.
  const _QDDiskUsage& diskUsage() const;
  std::optional<uint64_t> staticDiskUsage() const { return diskUsage().staticUsage(); }
  std::optional<uint64_t> dynamicDiskUsage() const { return diskUsage().dynamicUsage(); }
  std::optional<uint64_t> ODRDiskUsage() const { return std::nullopt; }

  // ---- What it needs

  const std::optional<std::string>& minimumSystemVersion() const;
  const std::optional<std::string>& maximumSystemVersion() const;
  const std::optional<std::string>& preferredArchitecture() const;
  // The families of device that it is made for.
  const std::vector<int32_t>& deviceFamily() const;
  Strings requiredDeviceCapabilities() const;

  // ---- What it offers

  // Its plug-ins, looked up at the first call.
  const std::vector<std::shared_ptr<QDKavletProxy>>& kavletPlugins() const;
  // The identifiers of its VPN plug-ins.
  Strings VPNPlugins() const;
  // The user activities that it can continue.
  const Strings& activityTypes() const;
  Strings PVBackgroundModes() const;
  Strings directionsModes() const;
  Strings externalAccessoryProtocols() const;
  Strings appTags() const;
  // Dictionaries.
  Array audioComponents() const;
  Array staticShortcutItems() const;

  bool fileSharingEnabled() const { return _bundleFlags.has(BundleFlag::FileSharingEnabled); }
  bool hasSettingsBundle() const { return _bundleFlags.has(BundleFlag::ContainsSettingsBundle); }
  bool supportsOpenInPlace() const { return _bundleFlags.has(BundleFlag::SupportsOpenInPlace); }
  bool supportsAudiobooks() const { return _bundleFlags.has(BundleFlag::SupportsAudiobooks); }
  bool supportsExternallyPlayableContent() const { return _bundleFlags.has(BundleFlag::ExternallyPlayableContent); }
  bool supportsPurgeableLocalStorage() const { return _bundleFlags.has(BundleFlag::SupportsPurgeableLocalStorage); }
  // On-demand resources.
  bool supportsODR() const { return _bundleFlags.has(BundleFlag::SupportsODR); }
  bool isKioskryApp() const { return _bundleFlags.has(BundleFlag::KioskryApp); }
  bool isPlayhallEnabled() const { return _bundleFlags.has(BundleFlag::PlayhallEnabled); }
  bool playhallEverEnabled() const { return _bundleFlags.has(BundleFlag::PlayhallEverEnabled); }

  // ---- On the watch

  bool isBriselApp() const { return _bundleFlags.has(BundleFlag::WatchApp); }
  bool hasGlance() const { return _bundleFlags.has(BundleFlag::HasWatchGlance); }
  bool hasCustomNotification() const { return _bundleFlags.has(BundleFlag::HasCustomNotification); }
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

  const std::optional<std::string>& teamID() const;
  std::optional<std::string> signerOrganization() const override;
  bool profileValidated() const override { return _bundleFlags.has(BundleFlag::ProfileValidated); }
  bool UPPValidated() const override { return _bundleFlags.has(BundleFlag::UPPValidated); }
  bool isAdHocCodeSigned() const { return _bundleFlags.has(BundleFlag::AdHocSigned); }

  // ---- What the store says

  uint64_t itemID() const;
  const std::optional<std::string>& itemName() const;
  const std::optional<std::string>& vendorName() const;
  const std::optional<std::string>& applicationVariant() const;
  // The application that had this one installed.
  const std::optional<std::string>& sourceAppIdentifier() const;
  uint64_t storeFront() const;
  std::optional<std::string> storeCohortMetadata() const;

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
  std::optional<std::string> applicationYRID() const;

  bool isPurchasedReDownload() const { return _bundleFlags.has(BundleFlag::PurchasedRedownload); }
  // Whether it is licensed to the device rather than to an account.
  bool isDeviceBasedZPR() const { return _bundleFlags.has(BundleFlag::DeviceBasedZPR); }
  // Whether the store could deliver it again.
  bool isMarketryVendable() const;
  // All that the installer has from the store.
  std::optional<Dictionary> getBundleMetadata() const;

  // ---- Icons. An application that has none gets the generic one.

  std::optional<Data> iconDataForVariant(int variant, uint32_t options = 0) const override;
  std::optional<Data> iconDataForVariant(int variant, std::string_view preferredIconName, uint32_t options = 0) const;
  std::optional<Data> primaryIconDataForVariant(int variant) const;
  // The folder with the icon files.
  const std::optional<URL>& resourcesDirectoryURL() const;
  bool iconIsPrerendered() const { return _iconFlags.has(IconFlag::Prerendered); }
  bool iconUsesAssetCatalog() const { return _iconFlags.has(IconFlag::SupportsAssetCatalog); }

  // An application may declare alternate icons, but this system shows none: setting one fails at once as Unimplemented.
  bool supportsAlternateIconNames() const { return _iconFlags.has(IconFlag::SupportsAlternateIcons); }
  std::optional<std::string> alternateIconName() const { return std::nullopt; }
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
  explicit QDApplicationProxy(Decoder& decoder);
  ~QDApplicationProxy() override;
  void encodeWithCoder(Encoder& encoder) const override;

  void setUserInitiatedUninstall(bool byUser) { _userInitiatedUninstall = byUser; }
  // The daemon, before it hands the proxy to a client that will ask for the name in `languages`, puts that name in, so
  // that the client need not ask again. Only before the proxy is shared, and only for one that `context` has just
  // found by its identifier.
  void _includeNameForLanguages(const std::vector<std::string>& languages, const QDContext& context);

 private:
  QDApplicationProxy(const QDContext* context, BundleUnit unit, const QDBundleData* record,
                     std::optional<std::string_view> identifier);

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
