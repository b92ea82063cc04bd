// The half of QDBundleRecordBuilder that writes.

#include <quodra/Base/Advertisements.h>
#include <quodra/Base/Defaults.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bindings/ActivityTypes.h>
#include <quodra/Database/Bundles/ContainerMap.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/IconInvalidator.h>
#include <quodra/Info/Plugins/ExtensionPoints.h>
#include <quodra/Info/Plugins/PluginRecords.h>
#include <quodra/Info/Records/BundleKeyTables.h>
#include <quodra/Info/Records/BundleRecordBuilder.h>
#include <quodra/Info/Records/Declarations.h>

namespace quodra {
namespace {

// What records call the installer's itemTypes::kTarrow.
constexpr std::string_view kHiddenType = "Hidden";

constexpr std::string_view kInternalTypes[] = {itemTypes::kInternal, itemTypes::kSystem,
                                               itemTypes::kSystemAppPlaceholder, itemTypes::kTarrow, kHiddenType};

constexpr QDVersionNumber kFirstSDKThatIdles = _QDMakeVersionNumber(10, 9, 0);

template <class Range, class Element>
bool contains(const Range& range, const Element& element) {
  return std::find(std::begin(range), std::end(range), element) != std::end(range);
}

std::vector<std::string> listOf(const std::set<std::string>& strings) { return {strings.begin(), strings.end()}; }

}  // namespace

Result<QDBundleData> QDBundleRecordBuilder::buildBundleData(QDDatabase& db) const {
  const Result<std::string> filename = FSNodeBookmarkDataCopyName(_bundleAlias);
  if (!filename) return fail(Status::BadRecord);

  QDBundleData record = _record;
  _QDBundleDataSetRegTime(record, Date::now());
  if (record.installType == 0) record.installType = _installationType;
  record._bundleFlags.set(derivedBundleFlags());
  record._appIdleFlags = AppIdleFlag::Capable;
  record._appIdleFlags.set(AppIdleFlag::LegacySDK, record._execSDKVersion < kFirstSDKThatIdles);
  if (const uint64_t state = record.compatibilityState) {
    QD_LOG_NOTICE(kDefaultLog, "Registering app %@ with compatibility state %llu", _identifier, state);
  }
  if (const uint64_t reason = record.installFailureReason) {
    QD_LOG_NOTICE(kDefaultLog, "Registering app %@ with install failure reason %llu", _identifier, reason);
  }

  QDRecordBuilder builder(db);
  record.alias = builder.createAlias(_bundleAlias);
  record.filename = builder.createString(*filename, Fold::Yes);
  if (!_QDDefaults::isInEducationMode()) record.dataContainerAlias = builder.createAlias(_dataContainerURL);
  record.appContainerAlias = builder.createAlias(_bundleContainerURL);
  storeStrings(builder, record);
  storeCollections(builder, record);
  if (!record._bundleFlags.has(BundleFlag::ExecutableForBundle)) storeEmptyLists(builder, record);

  if (builder.status()) return record;
  releaseBundleContents(db, record);
  return fail(builder.status().error());
}

BundleFlags QDBundleRecordBuilder::derivedBundleFlags() const {
  BundleFlags flags;
  flags.set(BundleFlag::ZorvelInternal, _identifier.starts_with("com.zorvel.") || contains(kInternalTypes, _appType));
  flags.set(BundleFlag::AlwaysAvailable, isAlwaysAvailable());
  flags.set(BundleFlag::BetaApp, _entitlements["beta-reports-active"].exists());
  return flags;
}

bool QDBundleRecordBuilder::isAlwaysAvailable() const {
  if (!_appType || _appType == itemTypes::kUser) return false;
  if (const Array* tags = _plistRarities[kAppTagsKey].array()) return contains(*tags, Value("hidden"));
  return _appType == itemTypes::kTarrow || _identifier == "com.zorvel.quorrinbuddy";
}

void QDBundleRecordBuilder::storeStrings(QDRecordBuilder& builder, QDBundleData& record) const {
  record.identifier = builder.createString(_identifier, Fold::Yes);
  for (const auto& [field, value] : _strings) record.*field = builder.createStringFrom(value);
  if (_appType) record.appType = builder.createString(_appType == itemTypes::kTarrow ? kHiddenType : *_appType);

  const bool isOfSystemTeam = _teamID.empty() && record._bundleFlags.has(BundleFlag::ZorvelInternal);
  record.teamID = builder.createString(isOfSystemTeam ? kSystemTeamIdentifier : _teamID);

  for (size_t i = 0; i < std::min(_machOUUIDs.size(), record.machOUUIDs.size()); ++i) {
    record.machOUUIDs[i] = builder.createString(_machOUUIDs[i]);
  }
}

void QDBundleRecordBuilder::storeCollections(QDRecordBuilder& builder, QDBundleData& record) const {
  record.counterpartIdentifiers = builder.createStringArray(listOf(_counterpartAppIDs));
  record.schemesWhitelist = builder.createStringArray(listOf(_schemesWhitelist));
  record.supportedComplicationFamilies = builder.createStringArray(_supportedComplicationFamilies);
  record.libraryItems = builder.createStringArray(_libraryItems);
  record.activityTypes = builder.createStringArray(_activityTypes);
  if (!_deviceFamilies.empty()) record.deviceFamilies = builder.createArray(_deviceFamilies);

  const auto plistOf = [&](const Dictionary& entries) {
    return entries.empty() ? PlistUnit() : builder.createPlist(entries);
  };
  record.iconsDict = plistOf(_iconsDict.entries());
  record.plistRarities = plistOf(_plistRarities);
  record.commonPlistEntries = _compacted && _compacted->commonEntries
                                  ? builder.createCompactedPlist(*_compacted->commonEntries)
                                  : plistOf(_commonInfoPlistEntries);
  record.groupContainers = plistOf(_groupContainers.entries());
  record.entitlements = plistOf(_entitlements.entries());
  record.sandboxEnvironmentVariables = plistOf(_sandboxEnvironmentVariables.entries());
}

// Only what has a list here is registered afterwards.
void QDBundleRecordBuilder::storeEmptyLists(QDRecordBuilder& builder, QDBundleData& record) const {
  if (!_exportedTypes.elements().empty() || !_importedTypes.elements().empty()) record.types = builder.createArray();
  if (!_URLClaims.empty() || !_documentClaims.elements().empty()) record.claims = builder.createArray();
  if (!_pluginPlists.entries().empty()) record.plugins = builder.createArray();
  if (!_extensionSDK.entries().empty()) record.extensionPoints = builder.createArray();
  record._plistContentFlags.set(PlistContentFlag::CustomBindings, record.types || record.claims);
}

Result<BundleUnit> QDBundleRecordBuilder::registerBundleRecord(QDDatabase& db) {
  Result<BundleUnit> unit = addRecord(db);
  _registerChildItemsTrusted = unit && !_record._bundleFlags.has(BundleFlag::LaunchDisabled);
  if (!_identifier.empty()) {
    const bool clearAlternateName = _QDDefaults::allowsAlternateIcons() && !isPlaceholder(_record);
    IconInvalidator::shared().invalidateCacheEntriesForBundleIdentifier(_identifier, clearAlternateName,
                                                                        _iconsDict.dictionary());
  }
  return unit;
}

Result<BundleUnit> QDBundleRecordBuilder::addRecord(QDDatabase& db) const {
  const QDBundleData record = QD_TRY(buildBundleData(db));
  const Result<BundleUnit> unit = _QDBundleAdd(db, record);
  if (!unit) {
    releaseBundleContents(db, record);
    return unit;
  }
  if (const Result<> registered = registerContents(db, *unit, record); !registered) {
    _QDBundleRemove(db, *unit, Notify::No);
    return fail(registered.error());
  }
  // These two reach beyond the bundle, in ways that its removal would not undo.
  if (record.extensionPoints) registerExtensionPoints(db, *unit);
  pushContainerMappings();
  return unit;
}

Result<> QDBundleRecordBuilder::registerContents(QDDatabase& db, BundleUnit unit, const QDBundleData& record) const {
  const bool isSupported = !_QDBundleDataIsInUnsupportedLocation(record);
  const bool isTrusted = !record._bundleFlags.has(BundleFlag::LaunchDisabled);
  if (isSupported) QD_TRY(activateBundleBindings(db, unit));

  Result<> outcome;
  if (record.types) {
    Flags<TypeFlag> flags;
    flags.set(TypeFlag::ZorvelInternal, record._bundleFlags.has(BundleFlag::ZorvelInternal));
    flags.set(TypeFlag::Core, _options.has(RegistrationOption::SystemLibrary));
    flags.set(TypeFlag::Trusted, isTrusted);
    keepFirstFailure(
        outcome, _QDRegisterTypeDeclarations(db, unit, record, _exportedTypes.elements(), flags | TypeFlag::Exported));
    keepFirstFailure(outcome, _QDRegisterTypeDeclarations(db, unit, record, _importedTypes.elements(), flags));
  }
  if (record.claims) {
    _QDRegisterDocumentTypes(db, unit, record, _documentClaims.elements());
    keepFirstFailure(outcome, _QDRegisterURLTypes(db, unit, record, _URLClaims));
  }
  if (record.activityTypes) keepFirstFailure(outcome, _QDBundleActivateBindingsForUserActivityTypes(db, unit, record));
  if (record.plugins && isSupported && isTrusted) {
    Flags<PluginsOption> options = PluginsOption::WithApplication;
    options.set(PluginsOption::SuppressNotification, !outcome);
    keepFirstFailure(outcome, _QDRegisterPlugins(db, record.container, unit, _pluginPlists.entries(),
                                                 _pluginSWDicts.entries(), options));
  }
  return outcome;
}

void QDBundleRecordBuilder::registerExtensionPoints(QDDatabase& db, BundleUnit unit) const {
  for (const auto& [identifier, definition] : _extensionSDK.entries()) {
    if (definition.dictionary()) _QDRegisterExtensionPoint(&db, unit, identifier, definition.entries()).ignore();
  }
}

void QDBundleRecordBuilder::pushContainerMappings() const {
  if (!_codeInfoIdentifier.empty() && _dataContainerURL) {
    _QDPushIdentifierToContainerURLMapping(_codeInfoIdentifier, *_dataContainerURL);
  }
  pushGroupContainerMappings(_groupContainers.entries());
}

}  // namespace quodra
