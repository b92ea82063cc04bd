/*
 * Builds the proxy for one registered bundle and answers questions about it from two stores, the
 * bundle details and the bound icon. A client of the daemon keeps a database snapshot and reads
 * both stores from it on demand; on the other construction paths the details are filled in before
 * the constructor ends. The accessors then go through details() or _boundIcon() and need not know
 * which way the data came. Encoding writes the details out in full, so a decoded proxy answers
 * without a database. Names are looked up through a virtual method and kept once found.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Crypto/NameBasedUUID.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Workspace/DatabaseKnowledge.h>
#include <quodra/Workspace/Proxies/QDBundleProxy.h>
#include <quodra/Workspace/Proxies/RecordReading.h>
#include <quodra/Workspace/ValidationToken.h>

namespace quodra {
namespace {

// Paths of the device. An application in one of these folders has a directory to itself, which is its home.
constexpr std::string_view kHomeOfApplications[] = {"/var/device/Applications/", "/private/var/device/Applications/"};
// The home that containerURL() falls back on when neither a data container nor an application
// folder applies.
constexpr std::string_view kDeviceHome = "/var/device/";

// The loader's own variables are not passed on.
constexpr std::string_view kLoaderVariablePrefix = "VORL";

// A database without a sequence number is noted as 0.
void noteKnowledge(BundleDetails& details, const DatabaseKnowledge& knowledge) {
  details.cacheGUID = knowledge.cacheGUID;
  details.sequenceNumber = static_cast<uint32_t>(knowledge.sequenceNumber.value_or(0));
}

// Only the cache GUID and the sequence number are filled in, so the proxy still tells which state
// of the database it was made against. With a null `context`, the process's current knowledge
// stands in for the database's own.
BundleDetails detailsWithoutRecord(const QDContext* context, BundleUnit unit,
                                   const std::optional<std::string>& identifier) {
  BundleDetails details;
  noteKnowledge(details, context ? DatabaseKnowledge{_QDDatabaseGetCacheGUID(context->db()),
                                                     _QDDatabaseGetSequenceNumber(context->db())}
                                 : currentDatabaseKnowledge());
  // A unit that was given but has no record is an error. Having no unit is an ordinary failed
  // lookup, so it is only logged for debugging.
  if (unit) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: _TWStoreValidateUnit() failed, can't create QDBundleProxy for %@ {%@ %llu}",
                 identifier, details.cacheGUID, details.sequenceNumber);
  } else {
    QD_LOG_DEBUG(kDefaultLog, "Quodra: failed to find bundle record for %@ {%@ %llu}", identifier, details.cacheGUID,
                 details.sequenceNumber);
  }
  return details;
}

// Calls `visit(key, field)` for each field, so that encoding and decoding cannot disagree.
template <class Details, class Visit>
void visitCodedFields(Details& details, Visit visit) {
  // A field of BundleDetails that is not visited here is lost in coding: the receiver sees its
  // default value. Each key must stay the same for as long as encoded proxies pass between
  // processes that use it.
  visit("bundleURL", details.bundleURL);
  visit("bundleType", details.bundleType);
  visit("bundleVersion", details.bundleVersion);
  visit("bundleExecutable", details.bundleExecutable);
  visit("sequenceNumber", details.sequenceNumber);
  visit("compatibilityState", details.compatibilityState);
  visit("cacheGUID", details.cacheGUID);
  visit("isContainerized", details.isContainerized);
  visit("signerIdentity", details.signerIdentity);
  visit("infoDictionary", details.infoDictionary);
  visit("machOUUIDs", details.machOUUIDs);
  visit("sdkVersion", details.sdkVersion);
  visit("groupContainers", details.groupContainers);
  visit("entitlements", details.entitlements);
  visit("environmentVariables", details.environmentVariables);
}

// A missing list gives the same empty value as a missing key, so callers need no check of their
// own.
Value valueIn(const SharedLazyPropertyList& list, std::string_view key, ValueKinds kinds, ValueKinds memberKinds) {
  return list ? list->objectForPropertyListKey(key, kinds, memberKinds) : Value();
}

// The keys asked for go into the result even when there is no list.
QDBundleInfoCachedValues valuesIn(const SharedLazyPropertyList& list, std::span<const std::string> keys) {
  return {keys, list ? list->objectsForPropertyListKeys(keys) : Dictionary()};
}

}  // namespace

QD_DEFINE_CODABLE(QDBundleProxy, QDResourceProxy);

// ---- Making a proxy

QDBundleProxy::QDBundleProxy(const QDContext* context, BundleUnit unit, QDBundleType type,
                             std::optional<std::string> identifier)
    : QDBundleProxy(context, unit, unit ? _QDBundleGet(context->db(), unit) : nullptr, type, std::move(identifier)) {}

// `context` may be null only when `record` is null too, since every path past the first check uses
// it. The base class must have stored the identifier before the token is issued, which the
// initializer order ensures.
QDBundleProxy::QDBundleProxy(const QDContext* context, BundleUnit unit, const QDBundleData* record, QDBundleType type,
                             std::optional<std::string> identifier)
    : QDResourceProxy(std::nullopt, std::move(identifier)), _unit(unit), _lookupType(type) {
  issueValidationToken();
  if (!record) {
    // Set at once, even in a client: this proxy keeps no snapshot, so details() would have nothing
    // to read from later.
    _details.set(detailsWithoutRecord(context, unit, bundleIdentifier()));
    return;
  }
  _foundBackingBundle = true;
  // The flags are copied in both modes, so they are at hand without a later read of the record.
  _bundleFlags = record->_bundleFlags;
  _plistContentFlags = record->_plistContentFlags;
  _iconFlags = record->_iconFlags;
  // The record pointer itself is not kept. A client finds the record again through the snapshot,
  // `_unit` and `_lookupType`.
  if (isDaemonClient()) {
    _snapshot = context->sharedDatabase();
  } else {
    // The details come first because reading the bound icon needs their bundle URL.
    const BundleDetails& details = _details.setMade([&] { return readBundleDetails(*context, *record, type); });
    _setBoundIcon(readBoundIcon(*context, *record, details.bundleURL));
  }
}

QDBundleProxy::QDBundleProxy(std::optional<std::string> identifier, BundleDetails details,
                             std::optional<URL> dataContainerURL)
    : QDResourceProxy(std::nullopt, std::move(identifier)), _foundBackingBundle(true) {
  issueValidationToken();
  // This must come before the details are moved into `_details` below, because the bundle URL is
  // copied from them here.
  _setBoundIcon({.dataContainerURL = std::move(dataContainerURL),
                 .resourcesDirectoryURL = details.bundleURL,
                 .cacheKey = std::string(QDDefaultIconName)});
  // These assignments replace whatever the caller put in the same fields.
  details.bundleType = QDKavletType;
  details.isContainerized = true;
  noteKnowledge(details, currentDatabaseKnowledge());
  _details.set(std::move(details));
}

// Defined here because the header only declares the token and details types, and destroying their
// holders needs the complete types.
QDBundleProxy::~QDBundleProxy() = default;

// The reader is meant for a proxy that kept a snapshot. Every other construction path, decoding
// included, puts the details in place first, so a new constructor must do one or the other.
const BundleDetails& QDBundleProxy::details() const {
  return _details.get([&] { return readBundleDetails(QDContext(_snapshot), _unit, _lookupType); });
}

std::optional<std::string> QDBundleProxy::bundleTypeWithoutDetails() const {
  // With the details made, or with no snapshot to read from, bundleType() costs no extra read.
  // Otherwise the type alone is read and `_details` stays unmade.
  if (_details.ifMade() || !_snapshot) return bundleType();
  return readBundleType(QDContext(_snapshot), _unit, _lookupType);
}

BoundIcon QDBundleProxy::makeBoundIcon() const {
  // Reached with a snapshot in a client. A proxy made without a record has none and gets the
  // default icon's name as its key.
  if (_snapshot) return readBoundIcon(QDContext(_snapshot), _unit);
  return {.cacheKey = std::string(QDDefaultIconName)};
}

// Outside the server, or without an identifier, no token is made; a client can still receive one
// by decoding a proxy.
void QDBundleProxy::issueValidationToken() {
  if (bundleIdentifier() && _QDDefaults::sharedInstance().isServer())
    _token = std::make_unique<_QDBundleIDValidationToken>(*bundleIdentifier());
}

std::optional<_QDBundleIDValidationToken> QDBundleProxy::_validationToken() const {
  if (!_token) return std::nullopt;
  // The owner is set on a copy, so the kept token stays ownerless, as encoding writes it. The
  // owner is a weak reference, so a token does not keep its proxy alive.
  _QDBundleIDValidationToken token = *_token;
  token.setOwner(weak_from_this());
  return token;
}

// ---- Coding

QDBundleProxy::QDBundleProxy(Decoder& decoder)
    : QDResourceProxy(decoder), _localizedShortName(decoder.decode<std::string>("localizedShortName")) {
  decoder.decodeInto("bundleFlags", _bundleFlags);
  decoder.decodeInto("plistContentFlags", _plistContentFlags);
  decoder.decodeInto("foundBundle", _foundBackingBundle);
  // The details are put in place before their fields are decoded, because a decoded proxy has no
  // snapshot from which details() could read them.
  BundleDetails& details = _details.emplace();
  visitCodedFields(details, [&](std::string_view key, auto& field) { decoder.decodeInto(key, field); });
  if (auto token = decoder.decode<_QDBundleIDValidationToken>("validationToken"))
    _token = std::make_unique<_QDBundleIDValidationToken>(std::move(*token));
}

void QDBundleProxy::encodeWithCoder(Encoder& encoder) const {
  QDResourceProxy::encodeWithCoder(encoder);
  // Sends the short name only if it is already kept; encoding does not start a lookup.
  encoder.encode("localizedShortName", _localizedShortName.get());
  encoder.encode("bundleFlags", _bundleFlags);
  encoder.encode("plistContentFlags", _plistContentFlags);
  encoder.encode("foundBundle", _foundBackingBundle);
  // In a client this reads the whole record if that has not happened yet, since the receiver
  // cannot read it later.
  visitCodedFields(details(), [&](std::string_view key, const auto& field) { encoder.encode(key, field); });
  encoder.encodeIfAny("validationToken", _token.get());
}

// ---- Identity

const std::optional<std::string>& QDBundleProxy::bundleType() const { return details().bundleType; }
const std::optional<std::string>& QDBundleProxy::bundleVersion() const { return details().bundleVersion; }
const std::optional<std::string>& QDBundleProxy::signerIdentity() const { return details().signerIdentity; }
const std::optional<UUID>& QDBundleProxy::cacheGUID() const { return details().cacheGUID; }
uint32_t QDBundleProxy::sequenceNumber() const { return details().sequenceNumber; }

// The two texts are joined directly: identifier "com.example.notes" and version "12" give the UUID
// of the name "com.example.notes12". A new version therefore changes the result.
UUID QDBundleProxy::uniqueIdentifier() const {
  return nameBasedUUID(asBytes(bundleIdentifier().value_or("") + bundleVersion().value_or("")));
}

bool QDBundleProxy::isEqual(const _QDQueryResult& other) const {
  if (this == &other) return true;
  const auto* bundle = dynamic_cast<const QDBundleProxy*>(&other);
  // A proxy without a type equals only itself, so two separate proxies for the same unregistered
  // identifier are not equal.
  if (!bundle || !bundleType() || bundleType() != bundle->bundleType()) return false;
  const Value identity = _valueForEqualityTesting();
  return identity.exists() && identity == bundle->_valueForEqualityTesting();
}

// The type is left out, which still agrees with isEqual(): equal proxies have equal identities.
// Bundles of different types that share an identity merely share a hash.
size_t QDBundleProxy::hash() const { return _valueForEqualityTesting().hash(); }

// ---- Names and texts

std::optional<std::string> QDBundleProxy::localizedName() const {
  if (auto name = _localizedName.get()) return name;
  // The call is virtual, so the name comes from the subclass; this class has none to give.
  return _localizedName.keep(localizedNameWithPreferredLocalizations(std::nullopt, /*useShortNameOnly=*/false));
}

std::optional<std::string> QDBundleProxy::localizedShortName() const {
  // A decoded proxy may already hold the name that its sender had kept.
  if (auto name = _localizedShortName.get()) return name;
  return _localizedShortName.keep(localizedNameWithPreferredLocalizations(std::nullopt, /*useShortNameOnly=*/true));
}

std::optional<std::string> QDBundleProxy::localizedNameWithPreferredLocalizations(const Languages&, bool) const {
  return std::nullopt;
}

std::optional<QDBundleInfoCachedValues> QDBundleProxy::localizedValuesForKeys(const std::vector<std::string>& keys,
                                                                              std::string_view table) const {
  // Nothing is returned for a missing URL, an unreadable bundle or a failed table lookup, and
  // callers cannot tell these apart.
  if (!bundleURL() || !_FSCanReadURLFromSandbox(*bundleURL())) return std::nullopt;
  std::optional<Dictionary> texts = _QDStringLocalizer(*bundleURL(), table).localizedStringsWithStrings(keys);
  if (!texts) return std::nullopt;
  return QDBundleInfoCachedValues(keys, std::move(*texts));
}

// ---- Places

const std::optional<URL>& QDBundleProxy::bundleURL() const { return details().bundleURL; }
// This and the data container come from the bound icon, not from the details, so asking for them
// does not read the details.
const std::optional<URL>& QDBundleProxy::bundleContainerURL() const { return _boundIcon().containerURL; }
const std::optional<URL>& QDBundleProxy::dataContainerURL() const { return _boundIcon().dataContainerURL; }
bool QDBundleProxy::isContainerized() const { return details().isContainerized; }

URL QDBundleProxy::containerURL() const {
  if (dataContainerURL()) return *dataContainerURL();
  // The comparison is on the text of the path, so both spellings of the folder are listed. The
  // closing slash keeps a sibling such as "ApplicationsOld" from matching.
  const auto holdsBundle = [&](std::string_view folder) { return bundleURL()->path().starts_with(devicePath(folder)); };
  // The URL is checked first because `holdsBundle` dereferences it. If devicePath() leaves paths
  // unchanged, a bundle at "/var/device/Applications/A1/Notes.app" has its home in
  // "/var/device/Applications/A1".
  if (bundleURL() && std::ranges::any_of(kHomeOfApplications, holdsBundle))
    return bundleURL()->deletingLastPathComponent();
  return URL::file(devicePath(kDeviceHome));
}

std::map<std::string, URL> QDBundleProxy::groupContainerURLs() const {
  std::map<std::string, URL> urls;
  for (const auto& [group, path] : dictionaryOf(details().groupContainers).value_or(Dictionary())) {
    // Entries whose value is not a string are skipped; a bundle without groups gives an empty map.
    if (path.string()) urls.emplace(group, URL::file(*path.string(), /*isDirectory=*/true));
  }
  return urls;
}

// ---- The executable

const std::optional<std::string>& QDBundleProxy::bundleExecutable() const { return details().bundleExecutable; }
const std::vector<UUID>& QDBundleProxy::machOUUIDs() const { return details().machOUUIDs; }
const std::optional<std::string>& QDBundleProxy::sdkVersion() const { return details().sdkVersion; }
uint32_t QDBundleProxy::compatibilityState() const { return details().compatibilityState; }

std::optional<std::string> QDBundleProxy::canonicalExecutablePath() const {
  if (bundleExecutable() && bundleURL())
    return resolvedPath(bundleURL()->appendingPathComponent(*bundleExecutable()).path());
  // When both parts are missing, only the executable is reported.
  if (!bundleExecutable()) {
    QD_LOG_ERROR(kDefaultLog, "Cannot generate canonicalExecutablePath for app %@ with no bundleExecutable set",
                 bundleIdentifier());
  } else {
    QD_LOG_ERROR(kDefaultLog, "Cannot generate canonicalExecutablePath for app %@ with no bundleURL set",
                 bundleIdentifier());
  }
  return std::nullopt;
}

std::map<std::string, std::string> QDBundleProxy::environmentVariables() const {
  std::map<std::string, std::string> variables;
  for (const auto& [name, value] : dictionaryOf(details().environmentVariables).value_or(Dictionary())) {
    // The prefix counts only at the start of a name: "VORL_PATH" is dropped, while "MY_VORL" is
    // passed on. Values that are not strings are dropped too.
    if (value.string() && !name.starts_with(kLoaderVariablePrefix)) variables.emplace(name, *value.string());
  }
  return variables;
}

// ---- Property lists

Value QDBundleProxy::objectForInfoDictionaryKey(std::string_view key, ValueKinds kinds, ValueKinds memberKinds) const {
  return valueIn(details().infoDictionary, key, kinds, memberKinds);
}

QDBundleInfoCachedValues QDBundleProxy::objectsForInfoDictionaryKeys(const std::vector<std::string>& keys) const {
  return valuesIn(details().infoDictionary, keys);
}

// The result may be no dictionary at all, unlike the lookups by key below, which return an empty
// value or result when there is no list.
std::optional<Dictionary> QDBundleProxy::entitlements() const { return dictionaryOf(details().entitlements); }

Value QDBundleProxy::entitlementValueForKey(std::string_view key, ValueKinds kinds, ValueKinds memberKinds) const {
  return valueIn(details().entitlements, key, kinds, memberKinds);
}

QDBundleInfoCachedValues QDBundleProxy::entitlementValuesForKeys(const std::vector<std::string>& keys) const {
  return valuesIn(details().entitlements, keys);
}

}  // namespace quodra
