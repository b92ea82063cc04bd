// The half of QDBundleRecordBuilder that collects.

#include <cstdlib>
#include <cstring>

#include <quodra/Base/Advertisements.h>
#include <quodra/Base/Bundles/IconDictionary.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/Architectures.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Info/Records/BundleKeyTables.h>
#include <quodra/Info/Records/BundleRecordBuilder.h>
#include <quodra/Info/Records/Declarations.h>
#include <quodra/Info/RegistrationInfo.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr std::string_view kTeamEntitlement = "com.zorvel.developer.team-identifier";
constexpr size_t kTeamIdentifierLength = 10;

using NumberReader = std::optional<uint64_t> (*)(const Value&);

std::optional<uint64_t> asNumber(const Value& value) { return value.unsignedInteger(); }

std::optional<uint64_t> asVersion(const Value& value) {
  return value.string() ? std::optional(_QDGetVersionFromString(*value.string())) : std::nullopt;
}

template <const auto& kKeys>
void takeNumbers(const Dictionary& dictionary, NumberReader read, QDBundleData& record) {
  const auto values = valuesOfKeys<kKeys>(dictionary);
  for (size_t row = 0; row < values.size(); ++row) {
    const auto& [key, offset, fallbackKey, fallback] = kKeys[row];
    std::optional<uint64_t> number = values[row] ? read(*values[row]) : std::nullopt;
    const bool standsIn = fallback == Fallback::WhenUnreadable ? !number : !values[row];
    if (standsIn && !fallbackKey.view().empty()) number = read(dictionary[fallbackKey]);
    if (number) std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &*number, sizeof(*number));
  }
}

template <const auto& kKeys>
void takeStrings(const Dictionary& dictionary, PendingStrings& strings) {
  const auto values = valuesOfKeys<kKeys>(dictionary);
  for (size_t row = 0; row < values.size(); ++row) {
    if (values[row] && values[row]->string()) strings.emplace_back(kKeys[row].field, *values[row]);
  }
}

// Absent when none of the keys has a value.
Value firstPresent(const Dictionary& dictionary, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (const Value& value = dictionary[key]; value.exists()) return value;
  }
  return {};
}

// An array, or absent.
Value iconFilesOf(const Dictionary& info) {
  const Value& files = info["RBBundleIconFiles"];
  if (files.array()) return files;
  const Value& file = files.string() ? files : info[dataKeys::kIconFile];
  return file.string() ? Value(Array{file}) : Value();
}

// An application identifier begins with that of its team.
std::string teamIdentifierOf(const Value& entitlements) {
  if (const std::string* team = entitlements[kTeamEntitlement].string()) return *team;
  const std::u16string prefix =
      toUTF16(textOf(entitlements["application-identifier"])).substr(0, kTeamIdentifierLength);
  const bool isTeam = prefix.size() == kTeamIdentifierLength && prefix.find(u'.') == std::u16string::npos;
  return isTeam ? toUTF8(prefix) : std::string();
}

// A team may name the one that its activity types are advertised under.
std::vector<std::string> activityTypesClaimed(std::string_view identifier, const Value& entitlements,
                                              std::string_view team, const Dictionary& info) {
  const std::string* activityTeam = entitlements["useractivity-team-identifier"].string();
  return _QDCopyActivityTypesClaimedHashedAdvertisingStrings(identifier, activityTeam ? *activityTeam : team, info);
}

}  // namespace

QDBundleRecordBuilder::QDBundleRecordBuilder(const QDRegistrationInfo& info, ByteView bundleAlias)
    : _isApplication(info.bundleClass == QDBundleClass::Application),
      _options(info.options),
      _bundleAlias(copyBytes(bundleAlias)) {
  _record._clas = info.bundleClass;
  _record._itemFlags = info.itemFlags;
  _record.container = info.containerUnit;
  _record._inoBundle = info.inoBundle;
  _record._inoExec = info.inoExec;
  _QDBundleDataSetModTime(_record, info.contentModDate);
}

bool QDBundleRecordBuilder::parseInfoPlist(const Dictionary& info) {
  _identifier = textOf(info[kRBBundleIdentifierKey]);
  if (_identifier.empty()) return false;

  setFlagsFromDictionary(info);
  setRaritiesFromDictionary(info);
  setCommonInfoPlistKeysFromDictionary(info);
  parseCapabilityFlagsFromDict(info);

  takeStrings<kInfoStringKeys>(info, _strings);
  takeStrings<kStoreStringKeys>(info, _strings);
  takeNumbers<kInfoNumberKeys>(info, asNumber, _record);
  takeNumbers<kInfoVersionKeys>(info, asVersion, _record);
  _record._qvfType = _QDGetRawOSTypeForPossibleString(info[dataKeys::kPackageType]);
  _record._qvfCreator = _QDGetRawOSTypeForPossibleString(info[dataKeys::kSignature]);

  addCounterparts(info);
  if (const std::string* companion = info[kCompanionKey].string()) _counterpartAppIDs.insert(*companion);
  _machOUUIDs = info[dataKeys::kMachOUUIDs].strings();
  std::erase(_machOUUIDs, "");  // It would end the record's list.
  _libraryItems = info[dataKeys::kLibraryItems].strings();
  _exportedTypes = info[dataKeys::kExportedTypes];
  _importedTypes = info[dataKeys::kImportedTypes];
  _documentClaims = info[dataKeys::kDocumentTypes];
  _pluginPlists = info[dataKeys::kPlugins];

  parseURLClaimsFromDict(info);
  parseIconFilenamesFromDict(info);
  parseDeviceFamilyFromDict(info);
  parseArchitecturesFromDict(info);

  if (textOf(info[dataKeys::kExecutableFormat]) == executableFormats::kScript) addBundleFlag(BundleFlag::ShellScript);
  if (_record._inoExec == 0 && info.contains(kRBBundleExecutableKey)) {
    addBundleFlag(BundleFlag::Incomplete);
    QD_LOG_NOTICE(kInstallationLog, "Placeholder detected - Flagging bundle %@ incomplete", _identifier);
  }
  return true;
}

bool QDBundleRecordBuilder::parseInstallationInfo(const Dictionary* installation) {
  if (!installation) return false;
  const Dictionary& item = *installation;

  _entitlements = item[itemKeys::kEntitlements];
  _teamID = teamIdentifierOf(_entitlements);
  setFlagsFromDictionary(item);
  addBundleFlag(flagsSetBy<kVerdictFlagKeys>(item));
  setRaritiesFromDictionary(item);

  takeStrings<kInstallerStringKeys>(item, _strings);
  takeNumbers<kInstallerNumberKeys>(item, asNumber, _record);
  _record.installType = static_cast<uint32_t>(item[itemKeys::kInstallType].unsignedInteger().value_or(0));
  _codeInfoIdentifier = textOf(item[itemKeys::kCodeInfoIdentifier]);

  if (_QDGetBooleanFromDict(item, itemKeys::kIsContainerized)) {
    addBundleFlag(BundleFlag::Containerized);
    _dataContainerURL = directoryURLFrom(item[itemKeys::kDataContainer]);
  }
  _bundleContainerURL = directoryURLFrom(item[itemKeys::kBundleContainer]);

  _appType = item[itemKeys::kApplicationType].copyString();
  if (_appType == itemTypes::kSystemAppPlaceholder) {
    _record._clas = QDBundleClass::SystemPlaceholder;
    QD_LOG_NOTICE(kDefaultLog, "Setting QDBundleClassSystemPlaceholder for app %@", _identifier);
  }

  addCounterparts(item);
  _supportedComplicationFamilies = item["SupportedComplicationFamilies"].strings();
  _groupContainers = item[itemKeys::kGroupContainers];
  _sandboxEnvironmentVariables = item["EnvironmentVariables"];
  _pluginSWDicts = item[itemKeys::kPlugins];
  return true;
}

void QDBundleRecordBuilder::parseActivityTypesFromDictionary(const Dictionary& info) {
  if (_activityTypesAhead) {
    _activityTypes = *_activityTypesAhead;
    return;
  }
  _activityTypes = activityTypesClaimed(_identifier, _entitlements, _teamID, info);
}

std::vector<std::string> QDBundleRecordBuilder::activityTypesOf(const Dictionary& info,
                                                                const Dictionary& installation) {
  const Value& entitlements = installation[itemKeys::kEntitlements];
  return activityTypesClaimed(textOf(info[kRBBundleIdentifierKey]), entitlements, teamIdentifierOf(entitlements), info);
}

void QDBundleRecordBuilder::parseHYExtensionSDKDefinitionsFromDictionary(const Dictionary& info) {
  if (_entitlements["com.zorvel.private.tarrow.definesExtensionPoint"].exists()) _extensionSDK = info["HYExtensionSDK"];
}

void QDBundleRecordBuilder::setFlagsFromDictionary(const Dictionary& dictionary) {
  addBundleFlag(flagsSetBy<_QDBundleFlagMap>(dictionary) | flagsSetBy<kStoreFlagKeys>(dictionary) |
                flagsOfKeysIn<kPresenceFlagKeys>(dictionary));
  if (_isApplication) {
    const bool isPackage = _record._itemFlags.has(ItemFlag::Container);
    _record._itemFlags |= _QDGetApplicationFlagsFromPlist(dictionary, {.isPackage = isPackage});
  }
}

void QDBundleRecordBuilder::setRaritiesFromDictionary(const Dictionary& dictionary) {
  const auto values = valuesOfKeys<_QDPlistRaritiesMap>(dictionary);
  for (size_t row = 0; row < values.size(); ++row) {
    const auto& [key, flag, kind] = _QDPlistRaritiesMap[row];
    if (!values[row] || (kind && !values[row]->is(*kind))) continue;
    _record._plistContentFlags |= flag;
    _plistRarities.set(key, *values[row]);
  }
}

void QDBundleRecordBuilder::setCommonInfoPlistKeysFromDictionary(const Dictionary& info) {
  if (!_compacted || !_compacted->commonEntries) _commonInfoPlistEntries = commonInfoPlistEntriesOf(info);
}

Dictionary QDBundleRecordBuilder::commonInfoPlistEntriesOf(const Dictionary& info) {
  Dictionary entries;
  for (const auto& [key, value] : info) {
    if (_QDBundleInfoPlistKeyIsCommon(key)) entries.set(key, value);
  }
  return entries;
}

void QDBundleRecordBuilder::parseCapabilityFlagsFromDict(const Dictionary& info) {
  const Value& capable = info["HYHighResolutionCapable"];
  const Value& magnifiable = info["HYHighResolutionMagnifyAllowed"];
  const bool canDoHiResMode =
      capable.exists() ? _QDGetBooleanFromRBType(capable)
                       : info.contains("HYPrincipalClass") || _QDGetBooleanFromDict(info, "_QDBundleIsApplet");
  const bool canDoMagnifiedMode = !magnifiable.exists() || _QDGetBooleanFromRBType(magnifiable);
  _record._highResFlags.set(HighResolutionFlag::Capable, canDoHiResMode);
  _record._highResFlags.set(HighResolutionFlag::CanMagnify, canDoHiResMode && canDoMagnifiedMode);
  _record._highResFlags.set(HighResolutionFlag::Explicit, capable.exists() || magnifiable.exists());
}

// A bundle may always ask about the schemes that it claims itself.
void QDBundleRecordBuilder::parseURLClaimsFromDict(const Dictionary& info) {
  _URLClaims = info[dataKeys::kURLTypes].elements();
  if (const Value& schemes = info["PrivateURLSchemes"]; schemes.array()) {
    _URLClaims.emplace_back(Dictionary{{kURLSchemesKey, schemes}, {kURLIsPrivateKey, true}});
  }
  for (const Value& claim : _URLClaims) {
    for (const std::string& scheme : claim[kURLSchemesKey].strings()) _schemesWhitelist.insert(asciiLowercased(scheme));
  }
  if (_schemesWhitelist.contains("file")) addBundleFlag(BundleFlag::HandlesFileURL);
  for (const std::string& scheme : info["QDApplicationQueriesSchemes"].strings()) {
    _schemesWhitelist.insert(asciiLowercased(scheme));
  }
}

void QDBundleRecordBuilder::parseIconFilenamesFromDict(const Dictionary& info) {
  const bool prerendered = _QDGetBooleanFromDict(info, "PVPrerenderedIcon");
  if (const Value& declared = info["RBBundleIcons"]; !declared.entries().empty()) {
    _iconsDict = declared;
  } else if (const Value files = iconFilesOf(info); files.exists()) {
    const Dictionary primary{{"RBBundleIconFiles", files}, {"PVPrerenderedIcon", prerendered}};
    _iconsDict = Dictionary{{kRBBundlePrimaryIconKey, primary}};
  }
  const Dictionary& icons = _iconsDict.entries();
  _record._iconFlags.set(IconFlag::Prerendered, prerendered);
  _record._iconFlags.set(IconFlag::SupportsAssetCatalog, _QDIconDictionarySupportsAssetCatalogs(icons));
  _record._iconFlags.set(IconFlag::SupportsAlternateIcons, _QDIconDictionarySupportsAlternateIcons(icons));
  _strings.emplace_back(&QDBundleData::primaryIconName, _QDIconDictionaryGetPrimaryIconName(icons));
}

void QDBundleRecordBuilder::parseDeviceFamilyFromDict(const Dictionary& info) {
  const auto add = [&](const Value& family) {
    const int64_t number =
        family.string() ? std::strtoll(family.string()->c_str(), nullptr, 10) : family.integer().value_or(0);
    if (number > 0 && number <= UINT32_MAX) _deviceFamilies.push_back(static_cast<uint32_t>(number));
  };
  const Value families = firstPresent(info, {"PVDeviceFamily", "DeviceFamily", "ProductType"});
  if (!families.array()) return add(families);
  for (const Value& family : families.elements()) add(family);
}

void QDBundleRecordBuilder::parseArchitecturesFromDict(const Dictionary& info) {
  for (const Value& name : info[dataKeys::kArchitecturesAvailable].elements()) {
    _record._archFlags |= architectureNamed(textOf(name));
  }
}

void QDBundleRecordBuilder::addCounterparts(const Dictionary& dictionary) {
  for (std::string& identifier : dictionary["QDCounterpartIdentifiers"].strings()) {
    _counterpartAppIDs.insert(std::move(identifier));
  }
}

}  // namespace quodra
