// The way into the registry: what is installed, what opens what, installing, and being told when any of it changes.
// There is one workspace in a process, and any thread may use it.
//
//   class Shelf : public QDApplicationWorkspaceObserver {
//     void applicationsDidInstall(const ApplicationProxies& applications) override { show(applications); }
//   };
//
//   const auto shelf = std::make_shared<Shelf>();
//   QDApplicationWorkspace::defaultWorkspace().addObserver(shelf);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <quodra/Base/Status.h>
#include <quodra/Database/Bindings/ClaimedActivities.h>
#include <quodra/Platform/Activities/UserActivity.h>
#include <quodra/Platform/Device/DeviceManagement.h>
#include <quodra/Platform/Process/AuditToken.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Workspace/DatabaseKnowledge.h>
#include <quodra/Workspace/Installation/Operations.h>
#include <quodra/Workspace/ObserverNotification.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>
#include <quodra/Workspace/Progress/InstallProgress.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {

class QDDocumentProxy;
class QDOpenResourceOperation;

// Told how an open-resource operation went. Every callback is optional.
class QDOpenResourceOperationDelegate {
 public:
  virtual ~QDOpenResourceOperationDelegate() = default;
  // The document's copy in the target's inbox, before the target is opened with it.
  virtual void openResourceOperationDidFinishCopyingResource(QDOpenResourceOperation& /*operation*/,
                                                             const URL& /*copy*/) {}
  // The target was opened with the resource.
  virtual void openResourceOperationDidComplete(QDOpenResourceOperation& /*operation*/) {}
  // Nothing was opened; the error is also what run() returns.
  virtual void openResourceOperationDidFailWithError(QDOpenResourceOperation& /*operation*/, const Error& /*error*/) {}
};

// The opening of a resource, made by the workspace and run by the caller, once, on any thread. run() waits for the
// daemon's answer, and then tells the delegate.
class QD_EXPORT QDOpenResourceOperation : public std::enable_shared_from_this<QDOpenResourceOperation> {
 public:
  struct Request {
    URL resource;
    std::optional<std::string> applicationIdentifier;
    std::optional<std::string> documentIdentifier;
    bool isContentManaged = false;
    std::optional<AuditToken> sourceAuditToken;
    std::optional<Dictionary> userInfo;
    std::optional<Dictionary> options;
  };

  QDOpenResourceOperation(Request request, std::shared_ptr<QDOpenResourceOperationDelegate> delegate)
      : _request(std::move(request)), _delegate(std::move(delegate)) {}

  // Waits for the daemon, tells the delegate on this thread, and returns what it told it.
  Result<> run();

 private:
  Request _request;
  std::shared_ptr<QDOpenResourceOperationDelegate> _delegate;
};

using OpenCompletionHandler = UniqueFunction<void(Result<>)>;

template <class Proxy>
using ProxyVisitor = FunctionRef<void(const std::shared_ptr<Proxy>&)>;

// A legacy question is answered for the system's own programs even when they may not map the database.
enum class LegacySPI : bool { No, Yes };

enum class PrivateSchemes : bool { Excluded, Included };

class QD_EXPORT QDApplicationWorkspace {
 public:
  // The process's one workspace, made at the first call and never destroyed.
  static QDApplicationWorkspace& defaultWorkspace();

  QDApplicationWorkspace(const QDApplicationWorkspace&) = delete;
  QDApplicationWorkspace& operator=(const QDApplicationWorkspace&) = delete;

  // ---- Asking what is installed

  // Names the present state of the registry: while it stays the same, so do the answers below.
  DatabaseKnowledge getKnowledgeUUID() const;
  // The identifiers of the device-management restrictions that are in force, which also decide what is listed.
  static IdentifierSet activeRuskelRestrictionUUIDs();

  // Applications are listed only to a process that may map the database. To a sandboxed one, and after any other
  // failure, there seem to be none.

  // A placeholder counts, and the identifier's case does not.
  bool applicationIsInstalled(std::string_view identifier) const;

  // Calls `visit` on this thread for each bundle of the type.
  void enumerateBundlesOfType(QDBundleType type, ProxyVisitor<QDBundleProxy> visit,
                              LegacySPI legacy = LegacySPI::No) const;
  // The same for applications of one type, placeholders left out.
  void enumerateApplicationsOfType(QDApplicationType type, ProxyVisitor<QDApplicationProxy> visit,
                                   LegacySPI legacy = LegacySPI::No) const;
  // Those that the voice assistant is offered.
  void enumerateApplicationsForVocali(ProxyVisitor<QDApplicationProxy> visit) const;

  // The applications that have all of these flags, and four such sets by name.
  ApplicationProxies applicationProxiesWithPlistFlags(PlistContentFlags plistFlags, BundleFlags bundleFlags = {}) const;
  // Those that give directions.
  ApplicationProxies directionsApplications() const;
  // Those that run in the background.
  ApplicationProxies applicationsWithPVBackgroundModes() const;
  // Those that bring audio components.
  ApplicationProxies applicationsWithAudioComponents() const;
  // Those that bring VPN plug-ins.
  ApplicationProxies applicationsWithVPNPlugins() const;

  // This system keeps no such list.
  ApplicationProxies removedSystemApplications() const { return {}; }

  // The plug-ins that may be offered. QDPlugInQuery.h explains queries and filters.
  KavletProxies installedPlugins() const;
  // Those that match; empty after a failure.
  KavletProxies pluginsMatchingQuery(const Dictionary& query, QDPlugInQuery::Filter filter = nullptr) const;
  // Calls `visit` on this thread for each that matches; fails as the daemon does.
  Result<> enumeratePluginsMatchingQuery(const Dictionary& query, ProxyVisitor<QDKavletProxy> visit) const;
  // Protocols are the names of extension points. With both lists, a plug-in need only be on one.
  KavletProxies pluginsWithIdentifiers(const std::optional<std::vector<std::string>>& identifiers,
                                       const std::optional<std::vector<std::string>>& protocols = std::nullopt,
                                       QDPlugInQuery::Filter filter = nullptr) const;

  // Between the UUIDs of executables and the identifiers of their applications and plug-ins. What is unknown is left
  // out. Both take kQDCanMapBundleIDsAndUUIDsEntitlement.
  Result<std::map<UUID, std::set<std::string>>> bundleIdentifiersForMachOUUIDs(const std::set<UUID>& uuids) const;
  Result<std::map<std::string, std::set<UUID>>> machOUUIDsForBundleIdentifiers(
      const std::set<std::string>& identifiers) const;

  // These ask as LegacySPI::Yes does.
  ApplicationProxies allApplications() const;
  // Installed applications, without placeholders.
  ApplicationProxies allInstalledApplications() const;
  // Placeholders only.
  ApplicationProxies placeholderApplications() const;
  // Installed applications that device management allows.
  ApplicationProxies unrestrictedApplications() const;
  // Installed applications of one type.
  ApplicationProxies applicationsOfType(QDApplicationType type) const;
  // The same as bundle proxies, for older callers.
  std::vector<std::shared_ptr<QDBundleProxy>> legacyApplicationProxiesListWithType(QDBundleType type) const;

  // ---- Asking what opens what. Lists have the best application first; a single one is null when there is none.

  // By the URL's scheme. A file is opened as a document.
  ApplicationProxies applicationsAvailableForOpeningURL(const URL& url, LegacySPI legacy = LegacySPI::No) const;
  // The document's own list, or empty after a failure.
  ApplicationProxies applicationsAvailableForOpeningDocument(const QDDocumentProxy& document) const;

  // The one of these questions that an application may ask, about the schemes that it has declared (else
  // WorkspaceError::SchemeNotDeclared) or, if it is older than SDK 9, about any fifty (else SchemeQuotaExceeded).
  // Status::NoRecord when nothing opens the URL or its override.
  Result<> isApplicationAvailableToOpenURL(const URL& url,
                                           PrivateSchemes privateSchemes = PrivateSchemes::Included) const;

  // For a web link that an installed application shows better than a browser, that application's URL; else `url`.
  URL URLOverrideForURL(const URL& url) const;

  // Who can continue a user activity.
  ApplicationProxies applicationsForUserActivityType(std::string_view type, size_t limit = SIZE_MAX) const;
  // The first of those; null when none.
  std::shared_ptr<QDApplicationProxy> applicationForUserActivityType(std::string_view type) const;
  // The application that the web domain is associated with; null when none.
  std::shared_ptr<QDApplicationProxy> applicationForUserActivityDomainName(std::string_view domain) const;
  // Every activity type and domain that installed applications claim. A sandboxed caller gets -54.
  Result<ClaimedActivities> getClaimedActivityTypes() const;

  // These ask as LegacySPI::Yes does.
  std::shared_ptr<QDApplicationProxy> applicationForOpeningResource(const URL& url) const;
  // Those that claim the scheme, best first; empty for a file scheme.
  ApplicationProxies applicationsAvailableForHandlingURLScheme(std::string_view scheme) const;

  // No longer functional: both log an error and answer none.
  std::vector<std::string> publicURLSchemes() const;
  // Always empty, as publicURLSchemes() is.
  std::vector<std::string> privateURLSchemes() const;

  // ---- Opening. The daemon decides what a caller may open; docs/opening.md has the rules and the options.

  // False also when the daemon does not answer.
  bool openApplicationWithBundleID(std::string_view identifier) const;
  // Opens the URL with the first application that claims its scheme. Fails with the daemon's refusal, or -10814 when
  // none claims it.
  Result<> openURL(const URL& url, const std::optional<Dictionary>& options = std::nullopt) const;
  // Asks for a URL that only an entitled caller may open.
  Result<> openSensitiveURL(const URL& url, const std::optional<Dictionary>& options = std::nullopt) const;
  // Has the given application, else the one that the activity names or claims its type, continue the activity. The
  // handler, when given, is called once, on another thread or before this returns.
  void openUserActivity(const UserActivity& activity, std::shared_ptr<QDApplicationProxy> application,
                        const std::optional<Dictionary>& options = std::nullopt,
                        OpenCompletionHandler handler = nullptr);
  // Opens a document or URL, with the named application or the one that suits it, when the operation is run.
  std::shared_ptr<QDOpenResourceOperation> operationToOpenResource(
      QDOpenResourceOperation::Request request,
      std::shared_ptr<QDOpenResourceOperationDelegate> delegate = nullptr) const;

  // ---- Installing and uninstalling
  //
  // These wait until the work is done and the registry shows it. They take an entitlement (docs/installing.md), and
  // their options are in Platform/Installer/InstallOptions.h. `onReport` is called on a serial queue meanwhile.

  // Installs or upgrades the application, or the placeholder, whose bundle folder the URL names. An upgrade keeps the
  // application's data. A package that is refused changes nothing.
  Result<> installApplication(const URL& package, const Dictionary& options = {}, InstallReportHandler onReport = {});

  // Removes the application with its placeholder, its plug-ins and its data.
  Result<UninstallOutcome> uninstallApplication(std::string_view identifier, const Dictionary& options = {},
                                                InstallReportHandler onReport = {});

  // Frees the space that an installed application takes, but keeps its data and leaves a placeholder that shows it.
  Result<> downgradeApplicationToPlaceholder(std::string_view identifier, const Dictionary& options = {});

  // Not possible on this system.
  bool restoreSystemApplication(std::string_view /*identifier*/) { return false; }

  // ---- Following an installation

  // The progress of an application's whole installation, kept up to date. The first call subscribes and usually answers
  // null; observers hear applicationInstallsDidChange() when there is a progress to be had.
  std::shared_ptr<Progress> installProgressForBundleID(std::string_view identifier);

  // ---- Reporting on an installation, for the process that carries it out

  // The progress through which to report one phase; the same one until it is finished. Null but for a placeholder.
  std::shared_ptr<Progress> installProgressForApplication(const std::shared_ptr<QDApplicationProxy>& placeholder,
                                                          QDInstallPhase phase);
  // Withdraws a phase's progress. If its state is Failed, so is the installation, and the answer is false.
  bool installPhaseFinishedForProgress(Progress& progress);
  // Forgets the application's phases without finishing them.
  void clearCreatedProgressForBundleID(std::string_view identifier);
  // Reports that the placeholder is in place, which starts its installation's progress.
  void placeholderInstalledForIdentifier(std::string_view identifier, bool filterDowngrades);
  // The unfinished phases, by publishing key.
  std::map<std::string, std::shared_ptr<Progress>> createdInstallProgresses() const;

  // ---- Registering bundles that are already in place
  //
  // For an installer that does the file work itself. An item is its description of a bundle, with the keys of
  // Platform/Installer/ItemKeys.h.

  // Registers the item as the outcome of this operation, tells the observers, and completes `progress`. A plug-in's
  // item is passed over, since its application's carries it.
  Result<> registerBundleWithInfo(const Dictionary& item, const Dictionary& options, QDOperationType type,
                                  Progress* progress = nullptr);
  // Registers the item as it stands.
  Result<> registerApplicationDictionary(const Dictionary& item,
                                         ObserverNotification notification = ObserverNotification::DidInstall);
  // Without an item an application cannot be registered for the first time. Observers are not told.
  Result<> registerApplication(const URL& bundleURL);
  // The bundle stays on the disk. Unregistering a placeholder spares the application that it stands beside.
  Result<> unregisterApplication(const URL& bundleURL);
  // Registers the plug-in bundle in place, for the application that holds it.
  Result<> registerPlugin(const URL& bundleURL);
  // Unregisters every plug-in registered at that folder; -10814 when none is.
  Result<> unregisterPlugin(const URL& bundleURL);

  // ---- Updating what is known about an application. Each kind of metadata takes an entitlement of its own.

  // Replaces what the store says about the application, which is a property list with a dictionary.
  Result<> updateMelotraMetadataWithData(ByteView data, std::string_view identifier, const Dictionary& options = {});
  // Notes why a placeholder is there and, unless `failureReason` is zero, why its installation failed. The last two
  // arguments are for the transaction log.
  Result<> updatePlaceholderMetadataForApp(std::string_view identifier, QDInstallType installType,
                                           uint64_t failureReason, const std::optional<Error>& underlyingError = {},
                                           uint64_t source = 0);
  // Starts an installation from a placeholder that is already there, such as the one that a downgrade left.
  Result<> initiateProgressForApp(std::string_view identifier, QDInstallType installType);
  // Changes only the registry's record, which a rebuild replaces with the installer's.
  Result<> updateRecordForApp(std::string_view identifier, const std::optional<Dictionary>& storeMetadata,
                              const std::optional<Dictionary>& placeholderMetadata,
                              ObserverNotification notification = ObserverNotification::None);

  // ---- Device identifiers. Each is nothing when the daemon does not answer or the caller lacks the right.

  // The same for all applications of the caller's vendor on this device, until the last of them is uninstalled. Nothing
  // before the device has been unlocked.
  std::optional<UUID> deviceIdentifierForVendor() const;
  // The null UUID while tracking is not allowed.
  std::optional<UUID> deviceIdentifierForAdvertising() const;
  // Takes kQDClearAdvertisingIdentifierEntitlement. It does not wait.
  void clearAdvertisingIdentifier();

  // On another application's behalf. The first takes kQDDeviceIDForVendorEntitlement, and the second the installer's
  // right to uninstall.
  std::optional<UUID> createDeviceIdentifierWithVendorName(const std::string& vendorName,
                                                           const std::string& bundleIdentifier);
  // Returns at once.
  void removeDeviceIdentifierForVendorName(const std::string& vendorName, const std::string& bundleIdentifier);

  // ---- Icons

  // Whether the device lets applications show alternate icons, as its settings say.
  bool allowsAlternateIcons() const;
  // Without an identifier, for every bundle.
  void invalidateIconCache(const std::optional<std::string>& identifier = std::nullopt);

  // ---- Maintenance, for the system's own tools

  // Whether the last seeding was left incomplete.
  bool _QDPrivateDatabaseNeedsRebuild() const;
  // Registers everything again, whatever the flags say, and waits for that. Takes kQDUpdateDatabasesEntitlement.
  Result<> _QDPrivateRebuildApplicationDatabasesForSystemApps(bool system = true, bool internal = true,
                                                              bool user = true);
  // Has the daemon compare its database with the installer's records. It does not wait.
  void _QDPrivateSyncWithStowline();
  // Tidies device management's list of removed system applications.
  Result<> _QDPrivateUpdateAppRemovalRestrictions();
  // If the application, or else the URL's, is a system application that was removed, offers to get it again.
  void _QDFailedToOpenURL(const std::optional<URL>& url, std::optional<std::string> identifier = std::nullopt);
  // Drops what this process has cached of the database's tables. Only in a process that may map the database.
  void _QDClearSchemaCaches();

  // Only in the test rig: a fresh database becomes this process's own, takes type declarations, and is dropped again.
  // Elsewhere the first fails with Status::NotInTestRig, the second answers false and the third does nothing.
  Result<std::shared_ptr<QDDatabase>> qd_testWithCleanDatabase();
  Result<bool> qd_injectGXTypeWithDeclaration(const Dictionary& declaration, QDDatabase& db);
  void qd_resetTestingDatabase();

  // ---- Observing

  // The workspace does not keep an observer alive: one that is destroyed drops out. An observer goes on hearing after
  // the daemon has restarted.
  void addObserver(const std::shared_ptr<QDApplicationWorkspaceObserverProtocol>& observer);
  // A callback that is under way may still reach the observer.
  void removeObserver(const std::shared_ptr<QDApplicationWorkspaceObserverProtocol>& observer);

  // The serial queue on which observers are called.
  static const Queue& callbackQueue();

 private:
  QDApplicationWorkspace() = default;
};

}  // namespace quodra
