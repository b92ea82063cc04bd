// Turns what is known about one bundle into a record, and registers that with everything that hangs on it: bindings,
// types, claims, activity types, plug-ins, extension points and container mappings.
//
// A builder serves one registration on one thread. Call the four parse functions in the order in which they stand
// here; they only collect. The last two functions are writers, as in QDDatabase.h.
#pragma once

#include <set>

#include <quodra/Database/Registrar.h>
#include <quodra/Info/Reading/RegistrationData.h>
#include <quodra/Info/Records/RecordBuilder.h>

namespace quodra {

struct QDRegistrationInfo;

class QDBundleRecordBuilder {
 public:
  QDBundleRecordBuilder(const QDRegistrationInfo& info, ByteView bundleAlias);

  void setRetries(uint8_t retries) { _record.retries = retries; }
  // For when the installer names none.
  void setInstallationType(uint32_t type) { _installationType = type; }
  void setSequenceNumber(uint64_t number) { _record.sequenceNumber = number; }
  void addBundleFlag(BundleFlags flags) { _record._bundleFlags.set(flags); }

  // Takes the registration data. False, with nothing read, unless its bundle identifier is a string that is not empty.
  bool parseInfoPlist(const Dictionary& info);
  // What was made ahead of the property lists that parseInfoPlist() gathers from the same data, to be stored as they
  // are. Given before parseInfoPlist(), it spares that the gathering.
  void useCompactedPlists(const CompactedRecordPlists& compacted) { _compacted = &compacted; }
  // False without a dictionary.
  bool parseInstallationInfo(const Dictionary* installation);
  // What was worked out ahead of the activity types that parseActivityTypesFromDictionary() works out from the same
  // data and installation dictionary, to be taken as they are. Given before that, it spares the working out.
  void useActivityTypes(const std::vector<std::string>& types) { _activityTypesAhead = &types; }
  void parseActivityTypesFromDictionary(const Dictionary& info);
  void parseHYExtensionSDKDefinitionsFromDictionary(const Dictionary& info);

  // The caller owns the record's contents. A failure leaves nothing behind.
  Result<QDBundleData> buildBundleData(QDDatabase& db) const;
  // Does not commit. A failure leaves nothing behind.
  Result<BundleUnit> registerBundleRecord(QDDatabase& db);

  // Whether the bundles nested in this one are to be trusted. False until the bundle is registered.
  bool registerChildItemsTrusted() const { return _registerChildItemsTrusted; }

  // The property list that parseInfoPlist() gathers from registration data alone, for making it ahead.
  static Dictionary commonInfoPlistEntriesOf(const Dictionary& info);
  // The activity types that the parse functions gather from registration data and an installation dictionary, for
  // working them out ahead.
  static std::vector<std::string> activityTypesOf(const Dictionary& info, const Dictionary& installation);

 private:
  void setFlagsFromDictionary(const Dictionary& dictionary);
  void setRaritiesFromDictionary(const Dictionary& dictionary);
  void setCommonInfoPlistKeysFromDictionary(const Dictionary& info);
  void parseCapabilityFlagsFromDict(const Dictionary& info);
  void parseURLClaimsFromDict(const Dictionary& info);
  void parseIconFilenamesFromDict(const Dictionary& info);
  void parseDeviceFamilyFromDict(const Dictionary& info);
  void parseArchitecturesFromDict(const Dictionary& info);
  void addCounterparts(const Dictionary& dictionary);

  BundleFlags derivedBundleFlags() const;
  bool isAlwaysAvailable() const;
  void storeStrings(QDRecordBuilder& builder, QDBundleData& record) const;
  void storeCollections(QDRecordBuilder& builder, QDBundleData& record) const;
  void storeEmptyLists(QDRecordBuilder& builder, QDBundleData& record) const;

  Result<BundleUnit> addRecord(QDDatabase& db) const;
  Result<> registerContents(QDDatabase& db, BundleUnit unit, const QDBundleData& record) const;
  void registerExtensionPoints(QDDatabase& db, BundleUnit unit) const;
  void pushContainerMappings() const;

  // As the registration asked, whatever the installer makes of the class.
  const bool _isApplication;
  const RegistrationOptions _options;
  const Bytes _bundleAlias;
  uint32_t _installationType = 0;
  bool _registerChildItemsTrusted = false;

  // Numbers and flags go straight in here. It owns nothing: the rest waits below until there is a store.
  QDBundleData _record;
  PendingStrings _strings;

  std::string _identifier;
  std::optional<std::string> _appType;
  std::string _teamID;
  std::string _codeInfoIdentifier;
  std::optional<URL> _dataContainerURL;
  std::optional<URL> _bundleContainerURL;

  std::set<std::string> _counterpartAppIDs;
  std::set<std::string> _schemesWhitelist;  // Folded.
  std::vector<std::string> _machOUUIDs;
  std::vector<std::string> _libraryItems;
  std::vector<std::string> _supportedComplicationFamilies;
  std::vector<std::string> _activityTypes;
  const std::vector<std::string>* _activityTypesAhead = nullptr;
  std::vector<uint32_t> _deviceFamilies;

  Dictionary _plistRarities;
  Dictionary _commonInfoPlistEntries;
  const CompactedRecordPlists* _compacted = nullptr;
  Array _URLClaims;
  // Read through entries() or elements(), to which a value of the wrong kind is empty.
  Value _iconsDict;
  Value _entitlements;
  Value _groupContainers;
  Value _sandboxEnvironmentVariables;
  Value _exportedTypes;
  Value _importedTypes;
  Value _documentClaims;
  Value _pluginPlists;
  Value _pluginSWDicts;
  Value _extensionSDK;
};

}  // namespace quodra
