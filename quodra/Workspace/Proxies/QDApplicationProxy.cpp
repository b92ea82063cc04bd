/*
 * Makes application proxies from a database record or from coded data, and answers questions about
 * the application from them. The identifier and state are taken at construction, while most other
 * fields sit behind application(), which reads them from the snapshot when first needed; a proxy
 * without a snapshot gets them in its constructor, because it has nothing to read later. Plug-ins
 * and disk usage are also made once, on request, and encoding does not force either. The plain
 * display name is sought in caches that belong to the snapshot, then in a name put into the proxy,
 * then through the name lookup. _includeNameForLanguages writes its member without a lock, so it
 * must run before the proxy is shared.
 */
#include <array>
#include <cstring>

#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/LocalizedNameLookup.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Crypto/NameBasedUUID.h>
#include <quodra/Platform/Installer/ItemQueries.h>
#include <quodra/Workspace/LocalizedName.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Proxies/RecordReading.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {
namespace {

using Text = std::optional<std::string>;
using Strings = QDApplicationProxy::Strings;
using Plugins = std::vector<std::shared_ptr<QDKavletProxy>>;

// Not among the keys that other proxies have: only our own daemon sends it, and a proxy without it asks for its name.
constexpr std::string_view kNameForLanguagesKey = "nameForLanguages";

// No record gives Any, so that a proxy that found nothing can still be constructed.
QDBundleType typeOf(const QDBundleData* record) {
  if (!record) return QDBundleType::Any;
  return isPlaceholder(*record) ? QDBundleType::Placeholder : QDBundleType::Application;
}

// A given identifier wins over the record's own. The context is dereferenced only when there is a
// record, which is what lets a proxy for no unit be made with a null context.
Text identifierOf(const QDContext* context, const QDBundleData* record, std::optional<std::string_view> given) {
  if (given) return std::string(*given);
  return record ? copyString(context->db(), record->exactIdentifier) : std::nullopt;
}

// Valid comes with exactly one of Placeholder and Installed. The other two flags depend on which
// it is: a placeholder whose record has both RestrictedDownload and AlwaysAvailable ends with
// Valid, Placeholder and RestrictedPlaceholder, and its AlwaysAvailable is dropped.
ApplicationStateFlags stateFlagsOf(const QDBundleData& record) {
  using enum ApplicationStateFlag;
  const bool placeholder = isPlaceholder(record);
  ApplicationStateFlags flags = Valid | (placeholder ? Placeholder : Installed);
  flags.set(RestrictedPlaceholder, placeholder && record._bundleFlags.has(BundleFlag::RestrictedDownload));
  flags.set(AlwaysAvailable, !placeholder && record._bundleFlags.has(BundleFlag::AlwaysAvailable));
  return flags;
}

// A rank that does not fit must not wrap round into one that is allowed.
int32_t ratingRankOf(const QDBundleData& record) {
  // A rank of 3000000000 becomes 2147483647, where a plain cast would make it -1294967296. The
  // comparison is done in 64 bits, before the narrowing.
  return static_cast<int32_t>(std::min<uint64_t>(uint64_t{record.ratingRank}, INT32_MAX));
}

std::optional<UUID> deviceIdentifier(DeviceIdentifierType type, const Text& vendor, const Text& identifier) {
  // Without both names there is nothing to ask about, so no message is sent.
  if (!vendor || !identifier) return std::nullopt;
  // The reply is an optional inside a result. A failed call and an answer of none both come out as
  // nothing, so callers cannot tell them apart.
  return _QDDDeviceIdentifierService.call(messages::getIdentifierOfTypeForVendor, type, *vendor, *identifier)
      .value_or(std::nullopt);
}

// What a client's line of display names is keyed by: the bundle's unit and the languages, each after its length, or a
// byte that no length is for none. Empty when that does not fit a line.
class DisplayNameKey {
 public:
  // The unit's raw bytes come first, at a fixed size. The languages "en" and "fr" then add 2, e,
  // n, 2, f, r, which the single language "enfr" cannot produce, as it would add 4, e, n, f, r. An
  // empty list adds nothing and so differs from no list, which adds the marker byte.
  DisplayNameKey(BundleUnit unit, const QDBundleProxy::Languages& languages) {
    append({reinterpret_cast<const char*>(&unit.value), sizeof unit.value});
    if (!languages) {
      append(std::string_view(&kNoLanguages, 1));
      return;
    }
    for (const std::string& language : *languages) {
      // The longest language that fits is 254 bytes, since a length of 255 would read as the
      // marker. The cast matters where char is signed: there the marker is -1, which would compare
      // as a huge unsigned number and let every length through.
      if (language.size() >= uint8_t(kNoLanguages)) {
        fail();
        return;
      }
      const char length = char(language.size());
      append(std::string_view(&length, 1));
      append(language);
    }
  }

  // The view points into this object, so the key must outlive its use. A key that was built holds
  // at least the unit's bytes, so an empty text can only mean failure.
  std::string_view text() const { return {_bytes.data(), _size}; }

 private:
  static constexpr char kNoLanguages = char(0xff);

  // A failure sticks. Without the check of _failed, a short part after one that was too long would
  // be written at the start and pass for a whole key.
  void append(std::string_view part) {
    if (_failed || _size + part.size() > _bytes.size()) {
      fail();
      return;
    }
    std::memcpy(_bytes.data() + _size, part.data(), part.size());
    _size += part.size();
  }
  void fail() {
    _failed = true;
    _size = 0;
  }

  std::array<char, LineAnswerCache::kTextCapacity> _bytes{};
  size_t _size = 0;
  bool _failed = false;
};

}  // namespace

QD_DEFINE_CODABLE(QDApplicationProxy, QDBundleProxy);

// ---- Making a proxy

QDApplicationProxy::QDApplicationProxy(const QDContext* context, BundleUnit unit,
                                       std::optional<std::string_view> identifier)
    : QDApplicationProxy(context, unit, unit ? _QDBundleGet(context->db(), unit) : nullptr, identifier) {}

// The base is constructed first, so bundleIdentifier() already has its final value when _appState
// takes it. A record needs a context beside it, because both the identifier and the details are
// read through the context.
QDApplicationProxy::QDApplicationProxy(const QDContext* context, BundleUnit unit, const QDBundleData* record,
                                       std::optional<std::string_view> identifier)
    : QDBundleProxy(context, unit, record, typeOf(record), identifierOf(context, record, identifier)),
      _appState(bundleIdentifier(), record ? stateFlagsOf(*record) : ApplicationStateFlags(),
                record ? ratingRankOf(*record) : 0) {
  // Without a snapshot the record cannot be reached again later, so the details are read now, or
  // left at their defaults when there is no record. With a snapshot this work waits for
  // application().
  if (!snapshot())
    _application.setMade([&] { return record ? readApplicationDetails(*context, *record) : ApplicationDetails(); });
}

// Defined here because the header only declares ApplicationDetails and QDKavletProxy, which the
// lazy members hold.
QDApplicationProxy::~QDApplicationProxy() = default;

// The reading function runs only if the details are not made yet. Both ways of constructing a
// proxy leave them unmade only when there is a snapshot; a new constructor must keep to that.
const ApplicationDetails& QDApplicationProxy::application() const {
  return _application.get([&] { return readApplicationDetails(QDContext(snapshot()), unit()); });
}

// ---- Coding

QDApplicationProxy::QDApplicationProxy(Decoder& decoder) : QDBundleProxy(decoder) {
  // The details are made before any field is decoded, so application() finds them and does not
  // turn to a snapshot.
  ApplicationDetails& details = _application.emplace();
  // Encoding walks the fields with this same visitor, so the keys agree on both sides and a field
  // added there is coded in both directions.
  visitCodedApplicationDetails(details, [&](std::string_view key, auto& field) { decoder.decodeInto(key, field); });
  // When the key is missing the list stays unmade, and kavletPlugins() builds it at its first
  // call. The disk usage below is treated alike.
  if (auto plugins = decoder.decode<Plugins>("kavletPlugins")) _plugins.set(std::move(*plugins));
  if (auto usage = decoder.decode<_QDDiskUsage>("diskUsage")) _diskUsage.set(std::move(*usage));
  decoder.decodeInto("appState", _appState);
  _userInitiatedUninstall = decoder.decodeOrDefault<bool>("userInitiatedUninstall");
  decoder.decodeInto("iconFlags", _iconFlags);
  _nameForLanguages = decoder.decode<std::pair<Localizations, std::string>>(kNameForLanguagesKey);
}

// Calling application() here reads the details if they are not made yet, because the receiver gets
// them from the coded data and not from the record.
void QDApplicationProxy::encodeWithCoder(Encoder& encoder) const {
  QDBundleProxy::encodeWithCoder(encoder);
  visitCodedApplicationDetails(application(),
                               [&](std::string_view key, const auto& field) { encoder.encode(key, field); });
  // Only a list that was already made is written. Making it here would look up each plug-in for a
  // receiver that may not want them.
  encoder.encodeIfAny("kavletPlugins", _plugins.ifMade());
  // The daemon seldom has a disk usage made, and writes what one would write without making it.
  if (const _QDDiskUsage* usage = _diskUsage.ifMade()) {
    encoder.encode("diskUsage", *usage);
  } else {
    // This must keep the key and the form of the branch above, since the decoder reads both as one
    // _QDDiskUsage.
    encoder.encodeRecord("diskUsage", [&](Encoder& fields) {
      _QDDiskUsage::encodeFields(fields, bundleIdentifier(), application().staticDiskUsage, validationTokenIfAny());
    });
  }
  encoder.encode("appState", _appState);
  encoder.encode("userInitiatedUninstall", userInitiatedUninstall());
  encoder.encode("iconFlags", _iconFlags);
  encoder.encode(kNameForLanguagesKey, _nameForLanguages);
}

// ---- Identity and names

UUID QDApplicationProxy::uniqueIdentifier() const {
  // The text hashed is the identifier, the version and one byte, 0 or 1, for the placeholder
  // state: "com.example.notes" at version "12" gives "com.example.notes12" and a zero byte when
  // installed. The same text gives the same UUID, so changing its parts or their order changes the
  // identifiers of all applications.
  return nameBasedUUID(asBytes(bundleIdentifier().value_or("") + bundleVersion().value_or("") + char{isPlaceholder()}));
}

std::string QDApplicationProxy::description() const {
  return format("%@ %@ %@ <%@:%@>", QDBundleProxy::description(), applicationIdentifier(), bundleURL(), _appState,
                installType());
}

Text QDApplicationProxy::localizedNameForContext(const Text& context, const Languages& languages,
                                                 bool useShortNameOnly) const {
  // The name put in answers only the plain question, with no context and no wish for the short
  // name. Given languages must match its list in order too: a name kept for "fr", "en" does not
  // serve "en", "fr". Without languages, the process's preferred ones are compared instead.
  if (_nameForLanguages && !context && !useShortNameOnly &&
      (languages ? *languages == _nameForLanguages->first
                 : _QDDefaults::sharedInstance().arePreferredLocalizations(_nameForLanguages->first)))
    return _nameForLanguages->second;
  // Asking for a name is often all that is asked of a proxy, so it reads no more of the record than it needs.
  return _QDGetLocalizedName({.bundleType = bundleTypeWithoutDetails(),
                              .identifier = applicationIdentifier(),
                              .context = context,
                              .shortNameOnly = useShortNameOnly,
                              .preferredLocalizations = languages},
                             _validationToken());
}

Text QDApplicationProxy::localizedNameWithPreferredLocalizations(const Languages& languages,
                                                                 bool useShortNameOnly) const {
  // The caches are keyed by unit and preferred languages alone, so a question with its own
  // languages or for the short name has to go round them. So does one on an outdated snapshot,
  // whose kept names may no longer hold.
  if (!languages && !useShortNameOnly && snapshot() && !_QDDatabaseNeedsUpdate(*snapshot()))
    return displayNameThroughSnapshot();
  return localizedNameForContext(std::nullopt, languages, useShortNameOnly);
}

// An application found by identifier is the best of its kind with that identifier exactly, as the search for its name
// would find it: those that are not placeholders are searched first, then the placeholders.
void QDApplicationProxy::_includeNameForLanguages(const std::vector<std::string>& languages, const QDContext& context) {
  if (_QDDefaults::sharedInstance().hasServer()) {
    // When no name comes back the member stays empty, and the client then asks for itself.
    if (Text name = localizedNameForContext(std::nullopt, languages))
      _nameForLanguages.emplace(languages, std::move(*name));
    return;
  }
  // Nobody else would be asked, so the name is found in this context, without a second search for the record.
  const QDBundleData* bundle = _QDBundleGet(context.db(), unit());
  // Stays empty unless the unit has a record of the Application class. The free isPlaceholder is
  // written with its namespace because the member function of that name hides it here.
  std::optional<FoundApplication> found;
  if (bundle && bundle->_clas == QDBundleClass::Application)
    found = FoundApplication{unit(), quodra::isPlaceholder(*bundle), bundle->exactIdentifier};
  // Context and short name are left at their defaults, since localizedNameForContext uses the
  // stored name for the plain question only.
  LocalizedNameRequest request{
      .bundleType = bundleType(), .identifier = applicationIdentifier(), .preferredLocalizations = languages};
  // The request's copy of the languages becomes the name's key.
  if (Text name = _QDServer_GetLocalizedName(context, request, found))
    _nameForLanguages.emplace(std::move(*request.preferredLocalizations), std::move(*name));
}

// The daemon's answer changes only with the database, so it is asked once for each snapshot.
// The answers kept in a line, when they fit, take one read of the client's memory; the others are kept in the map.
Text QDApplicationProxy::displayNameThroughSnapshot() const {
  // The languages are read once, so that the keys, the question and the stored entry agree even if
  // the preferences change meanwhile.
  Languages languages = _QDDefaults::sharedInstance().preferredLocalizations();
  LineAnswerCache& lines = snapshot()->cache().displayNames;
  const DisplayNameKey key(unit(), languages);
  Text name;
  if (!key.text().empty()) {
    // The text is copied into an owned string inside the callback, so nothing refers to the line
    // afterwards. An answer without a unit counts as a miss.
    name = lines.find(key.text(), 0, [](LineAnswerCache::Answer answer) -> Text {
      return answer.unit ? Text(answer.text) : std::nullopt;
    });
    if (name) return name;
  }
  name = _QDSchemaCacheRead(*snapshot(), [&](const _QDSchemaCache& cache) -> Text {
    const auto entry = cache.displayNames.find(unit());
    // The map holds one entry for each unit, so a name kept for other languages is a miss, and the
    // write below replaces it.
    if (entry == cache.displayNames.end() || entry->second.languages != languages) return std::nullopt;
    return entry->second.text;
  });
  if (name) return name;

  name = localizedNameForContext(std::nullopt, languages);
  // The lack of a name is not kept, so the next call asks again.
  if (!name) return std::nullopt;
  // The map is used only when the key did not fit or the line would not take the answer.
  if (!key.text().empty() && lines.remember(key.text(), 0, {unit().value, *name})) return name;
  _QDSchemaCacheWrite(*snapshot(), [&](_QDSchemaCache& cache) {
    // The languages may be moved because this is their last use; the key made its own copy of
    // their bytes.
    cache.displayNames[unit()] = {std::move(languages), *name};
  });
  return name;
}

// ---- Fields of the record

const Text& QDApplicationProxy::shortVersionString() const { return application().shortVersionString; }
// The plain getters from here on go through application(): the first call may read the record, and
// later ones reuse the details. Returned references point into the details that the proxy holds.
Date QDApplicationProxy::registeredDate() const { return application().registeredDate; }
int32_t QDApplicationProxy::bundleModTime() const { return application().bundleModTime; }
uint32_t QDApplicationProxy::installType() const { return application().installType; }
uint32_t QDApplicationProxy::originalInstallType() const { return application().originalInstallType; }
uint64_t QDApplicationProxy::installFailureReason() const { return application().installFailureReason; }
const Text& QDApplicationProxy::minimumSystemVersion() const { return application().minimumSystemVersion; }
const Text& QDApplicationProxy::maximumSystemVersion() const { return application().maximumSystemVersion; }
const Text& QDApplicationProxy::preferredArchitecture() const { return application().preferredArchitecture; }
const std::vector<int32_t>& QDApplicationProxy::deviceFamily() const { return application().deviceFamily; }
const Strings& QDApplicationProxy::activityTypes() const { return application().activityTypes; }
const Text& QDApplicationProxy::companionApplicationIdentifier() const {
  return application().companionApplicationIdentifier;
}
const Strings& QDApplicationProxy::counterpartIdentifiers() const { return application().counterpartIdentifiers; }
const Text& QDApplicationProxy::briselVersion() const { return application().briselVersion; }
const Text& QDApplicationProxy::complicationPrincipalClass() const { return application().complicationPrincipalClass; }
const Strings& QDApplicationProxy::supportedComplicationFamilies() const {
  return application().supportedComplicationFamilies;
}
const Text& QDApplicationProxy::teamID() const { return application().teamID; }
Text QDApplicationProxy::signerOrganization() const { return application().signerOrganization; }
uint64_t QDApplicationProxy::itemID() const { return application().itemID; }
const Text& QDApplicationProxy::itemName() const { return application().itemName; }
const Text& QDApplicationProxy::vendorName() const { return application().vendorName; }
const Text& QDApplicationProxy::applicationVariant() const { return application().applicationVariant; }
const Text& QDApplicationProxy::sourceAppIdentifier() const { return application().sourceAppIdentifier; }
uint64_t QDApplicationProxy::storeFront() const { return application().storeFront; }
const Text& QDApplicationProxy::genre() const { return application().genre; }
uint64_t QDApplicationProxy::genreID() const { return application().genreID; }
const Text& QDApplicationProxy::ratingLabel() const { return application().ratingLabel; }
uint64_t QDApplicationProxy::ratingRank() const { return application().ratingRank; }
uint64_t QDApplicationProxy::purchaserYRID() const { return application().purchaserYRID; }
uint64_t QDApplicationProxy::downloaderYRID() const { return application().downloaderYRID; }
uint64_t QDApplicationProxy::familyID() const { return application().familyID; }

// One stored number serves both methods. If versionID is 812, a beta gives 0 here and 812 below,
// and any other application the reverse.
uint64_t QDApplicationProxy::externalVersionIdentifier() const { return isBetaApp() ? 0 : application().versionID; }
uint64_t QDApplicationProxy::betaExternalVersionIdentifier() const { return isBetaApp() ? application().versionID : 0; }

Text QDApplicationProxy::applicationYRID() const {
  // Nothing means that no bundle was found. A bundle that was found but has no purchaser gives the
  // text "0".
  return foundBackingBundle() ? Text(std::to_string(purchaserYRID())) : std::nullopt;
}

bool QDApplicationProxy::hasComplication() const {
  return complicationPrincipalClass() && !supportedComplicationFamilies().empty();
}

// ---- Entries of the information property list

// The flag spares most applications the lookup.
Value QDApplicationProxy::rareEntry(PlistContentFlag flag, std::string_view key) const {
  // Without the flag the result is an empty Value, even if the list has the key. Whatever sets
  // _plistContentFlags must therefore set the flag whenever the entry is present.
  return _plistContentFlags.has(flag) ? objectForInfoDictionaryKey(key) : Value();
}

Strings QDApplicationProxy::directionsModes() const {
  return rareEntry(PlistContentFlag::DirectionsModes, "CVDirectionsApplicationSupportedModes").strings();
}

Strings QDApplicationProxy::PVBackgroundModes() const {
  return rareEntry(PlistContentFlag::BackgroundModes, "PVBackgroundModes").strings();
}

Strings QDApplicationProxy::appTags() const { return rareEntry(PlistContentFlag::AppTags, "VLAppTags").strings(); }

Strings QDApplicationProxy::requiredDeviceCapabilities() const {
  return rareEntry(PlistContentFlag::RequiredDeviceCapabilities, "PVRequiredDeviceCapabilities").strings();
}

Strings QDApplicationProxy::externalAccessoryProtocols() const {
  return rareEntry(PlistContentFlag::ExternalAccessoryProtocols, "PVSupportedExternalAccessoryProtocols").strings();
}

Strings QDApplicationProxy::VPNPlugins() const {
  const Value plugins = rareEntry(PlistContentFlag::VPNPlugins, "PVVPNPlugin");
  // The entry may be one string or a list, and a lone "com.example.vpn" becomes a list of one. The
  // value is held in a local because string() is read from it twice.
  return plugins.string() ? Strings{*plugins.string()} : plugins.strings();
}

Array QDApplicationProxy::audioComponents() const {
  Array components = rareEntry(PlistContentFlag::AudioComponents, "AudioComponents").elements();
  // Anything that is not a dictionary is dropped, so a caller can use every element as one. Two
  // dictionaries with a number between them come back as two elements.
  std::erase_if(components, [](const Value& component) { return !component.dictionary(); });
  return components;
}

Text QDApplicationProxy::storeCohortMetadata() const {
  return rareEntry(PlistContentFlag::CohortMetadata, "storeCohort").copyString();
}

Array QDApplicationProxy::subgenres() const { return rareEntry(PlistContentFlag::Subgenres, "subgenres").elements(); }

Array QDApplicationProxy::staticShortcutItems() const {
  // No content flag guards this entry, so each call looks in the property list.
  return objectForInfoDictionaryKey("PVApplicationShortcutItems").elements();
}

// ---- What device management allows

bool QDApplicationProxy::isWhitelisted() const {
  // Only the identifier and the bundle flags are passed on, not the rating, and the question is
  // put again at each call.
  return !Restrictions::shared().isApplicationRestricted(bundleIdentifier().value_or(""), _bundleFlags);
}

bool QDApplicationProxy::isDeletable() const {
  // The flag is needed for every type. Only a system application must also have deletion enabled
  // by the restrictions manager, so for others the manager is not asked.
  if (!_bundleFlags.has(BundleFlag::Deletable)) return false;
  return applicationType() != QDSystemApplicationType ||
         QDApplicationRestrictionsManager::sharedInstance().isSystemAppDeletionEnabled();
}

bool QDApplicationProxy::isMarketryVendable() const {
  if (applicationType() == QDSystemApplicationType) return isDeletable();
  // The number is tested as signed, so zero fails and so does a value with the top bit set, which
  // turns negative.
  return static_cast<int64_t>(itemID()) > 0 && !profileValidated() && !isBetaApp() && !isDeviceBasedZPR();
}

// ---- What others have to be asked for

const Plugins& QDApplicationProxy::kavletPlugins() const {
  return _plugins.get([&] {
    Plugins plugins;
    for (const UUID& uuid : application().pluginUUIDs) {
      // A plug-in for which no proxy is found is left out, so the list can be shorter than
      // pluginUUIDs and has no null entries. The result is kept, and later calls do not look
      // again.
      if (auto plugin = QDKavletProxy::kavletProxyForUUID(uuid)) plugins.push_back(std::move(plugin));
    }
    return plugins;
  });
}

const _QDDiskUsage& QDApplicationProxy::diskUsage() const {
  return _diskUsage.get([&] {
    _QDDiskUsage::Usage known;
    // A size that the record lacks is left out rather than entered as zero, which would pass for a
    // real size.
    if (const auto bytes = application().staticDiskUsage) known.emplace(_QDDiskUsageStaticKey, *bytes);
    return _QDDiskUsage(bundleIdentifier(), std::move(known), _validationToken());
  });
}

std::optional<Dictionary> QDApplicationProxy::getBundleMetadata() const {
  Result<Dictionary> metadata = copyApplicationMetadata(bundleIdentifier().value_or(""));
  // Logged before the next line moves the result away. The caller sees a failure only as nothing.
  if (!metadata) QD_LOG_ERROR(kDefaultLog, "Failed to lookup metadata for app %@ <%@>", *this, metadata.error());
  return std::move(metadata).ok();
}

std::optional<UUID> QDApplicationProxy::deviceIdentifierForVendor() const {
  // The vendor name comes from the application's details; the advertising identifier below differs
  // only in the type it asks for.
  return deviceIdentifier(DeviceIdentifierType::Vendor, application().deviceIdentifierVendorName, bundleIdentifier());
}

std::optional<UUID> QDApplicationProxy::deviceIdentifierForAdvertising() const {
  return deviceIdentifier(DeviceIdentifierType::Advertising, application().deviceIdentifierVendorName,
                          bundleIdentifier());
}

void QDApplicationProxy::clearAdvertisingIdentifier() const {
  // Sent without waiting for a reply, and a failure to send is dropped, so the caller learns
  // nothing of the outcome.
  _QDDDeviceIdentifierService.send(messages::clearAllIdentifiersOfType, DeviceIdentifierType::Advertising).ignore();
}

}  // namespace quodra
