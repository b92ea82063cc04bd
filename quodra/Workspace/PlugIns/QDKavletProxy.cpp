#include <quodra/Base/Logs.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Plugins/ExtensionDictionary.h>
#include <quodra/Platform/Icons/DefaultIcon.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/LocalizedName.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/PlugIns/PlugInPropertyList.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>
#include <quodra/Workspace/Proxies/BundleDetails.h>
#include <quodra/Workspace/Proxies/BundleFinding.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {
namespace {

// The system's sharing application, whose plug-ins each have a face of their own.
constexpr std::string_view kShareApplicationIdentifier = "com.zorvel.share";

std::vector<UUID> executableUUIDs(const QDDatabase& db, const QDPluginData& record) {
  std::vector<UUID> uuids;
  for (const StringRef string : arrayValues<StringRef>(db, record.machOUUIDs)) {
    if (!string) break;
    const StringCharacters text = stringCharacters(db, string);
    if (const std::optional<UUID> uuid = UUID::parse(text)) {
      uuids.push_back(*uuid);
    } else {
      QD_LOG_NOTICE(kDefaultLog, "Quodra: Failed to create a UUID for %@ from invalid string %@",
                    copyString(db, record.bundleIdentifier), std::string_view(text));
    }
  }
  return uuids;
}

BundleDetails detailsOf(const QDContext& context, const QDPluginData& record, std::optional<URL> bundleURL,
                        const QDBundleProxy* containingBundle) {
  const QDDatabase& db = context.db();
  const auto lazyList = [&](PlistUnit unit) { return _QDLazyPropertyList::lazyPropertyListWithContext(context, unit); };

  SharedLazyPropertyList overlay = lazyList(_QDPluginGetSDKDictionaryDataUnit(db, record));
  if (const Value entries = overlay ? overlay->propertyList() : Value(); entries.entries().empty()) {
    QD_LOG_ERROR(kDefaultLog, "Invalid overlay plist for extension %@ (%@): %@",
                 copyString(db, offeredIdentifier(record)), bundleURL, entries);
  }
  return {
      .bundleURL = std::move(bundleURL),
      .bundleVersion = _QDVersionNumberCopyStringRepresentation(record.version),
      .sdkVersion = _QDVersionNumberCopyStringRepresentation(record.sdkVersion),
      .machOUUIDs = executableUUIDs(db, record),
      .compatibilityState = containingBundle ? containingBundle->compatibilityState() : 0,
      .infoDictionary = std::make_shared<_QDLazyPlugInPropertyList>(lazyList(record.dictionary), std::move(overlay)),
      .groupContainers = lazyList(record.groupContainers),
      .entitlements = lazyList(record.entitlements),
  };
}

bool isSystemManaged(const QDDatabase& db, ContainerUnit unit) {
  const QDContainerData* container = _QDContainerGet(db, unit);
  return container && container->flags.has(ContainerFlag::SystemManaged);
}

std::optional<Dictionary> dictionaryOf(const Value& value) {
  return value.dictionary() ? std::optional(*value.dictionary()) : std::nullopt;
}

bool hasFlag(BundleFlags bits, PluginFlag flag) {
  return PluginFlags::fromBits(static_cast<uint32_t>(bits.bits())).has(flag);
}

}  // namespace

QD_DEFINE_CODABLE(QDKavletProxy, QDBundleProxy);

// ---- Making one

std::shared_ptr<QDKavletProxy> QDKavletProxy::kavletProxyForPlugin(PluginUnit unit, const QDContext& context) {
  const std::optional<QDPluginData> record = copyPlugin(context.db(), unit);
  if (!record || !record->bundleIdentifier) return nullptr;
  std::optional<URL> url = urlOfAlias(context.db(), record->bundleAlias);
  if (record->bundleAlias && !url) return nullptr;

  auto application = record->containingBundle
                         ? QDApplicationProxy::applicationProxyWithBundleUnitID(record->containingBundle, context)
                         : nullptr;
  return std::shared_ptr<QDKavletProxy>(new QDKavletProxy(context, *record, std::move(url), std::move(application)));
}

QDKavletProxy::QDKavletProxy(const QDContext& context, const QDPluginData& record, std::optional<URL> bundleURL,
                             std::shared_ptr<QDBundleProxy> containingBundle)
    : QDBundleProxy(copyString(context.db(), record.bundleIdentifier),
                    detailsOf(context, record, std::move(bundleURL), containingBundle.get()),
                    urlOfAlias(context.db(), record.dataContainerAlias)),
      _pluginIdentifier(copyString(context.db(), offeredIdentifier(record))),
      _originalIdentifier(copyString(context.db(), record.identifier)),
      _protocol(copyString(context.db(), record.protocol)),
      _pluginUUID(UUID::parse(stringCharacters(context.db(), record.uuid))),
      _registrationDate(_QDPluginGetRegistrationTime(record)),
      _containingBundle(std::move(containingBundle)),
      _onSystemPartition(isSystemManaged(context.db(), record.container)),
      _signerOrganization(copyString(context.db(), record.signerOrganization)) {
  _bundleFlags = BundleFlags::fromBits(record.flags.bits());
}

std::shared_ptr<QDKavletProxy> QDKavletProxy::kavletProxyForUUID(const UUID& uuid, Summary summary) {
  return std::shared_ptr<QDKavletProxy>(new QDKavletProxy(uuid, std::move(summary)));
}

QDKavletProxy::QDKavletProxy(const UUID& uuid, Summary summary)
    : QDBundleProxy(std::move(summary.bundleIdentifier),
                    {.bundleURL = std::move(summary.bundleURL), .bundleVersion = std::move(summary.version)},
                    std::nullopt),
      _pluginIdentifier(summary.effectiveIdentifier ? summary.effectiveIdentifier : summary.pluginIdentifier),
      _originalIdentifier(summary.pluginIdentifier),
      _pluginUUID(uuid),
      _onSystemPartition(true) {}

QDKavletProxy::QDKavletProxy(Decoder& decoder)
    : QDBundleProxy(decoder),
      _pluginIdentifier(decoder.decode<std::string>("pluginIdentifier")),
      _originalIdentifier(decoder.decode<std::string>("originalIdentifier")),
      _protocol(decoder.decode<std::string>("protocol")),
      _pluginUUID(decoder.decode<UUID>("pluginUUID")),
      _registrationDate(decoder.decode<Date>("registrationDate")),
      _containingBundle(decoder.decodeOrDefault<std::shared_ptr<QDBundleProxy>>("containingBundle")),
      _onSystemPartition(decoder.decodeOrDefault<bool>("isOnSystemPartition")),
      _signerOrganization(decoder.decode<std::string>("signerOrganization")) {}

void QDKavletProxy::encodeWithCoder(Encoder& encoder) const {
  QDBundleProxy::encodeWithCoder(encoder);
  encoder.encode("pluginIdentifier", _pluginIdentifier);
  encoder.encode("originalIdentifier", _originalIdentifier);
  encoder.encode("protocol", _protocol);
  encoder.encode("pluginUUID", _pluginUUID);
  encoder.encode("registrationDate", _registrationDate);
  encoder.encode("containingBundle", _containingBundle);
  encoder.encode("isOnSystemPartition", _onSystemPartition);
  encoder.encode("signerOrganization", _signerOrganization);
}

// ---- Finding one

std::shared_ptr<QDKavletProxy> QDKavletProxy::kavletProxyForIdentifier(std::string_view identifier) {
  std::shared_ptr<QDKavletProxy> latest;
  const auto untilOverride = [&](SharedQueryResult result) {
    if (auto plugIn = std::dynamic_pointer_cast<QDKavletProxy>(std::move(result))) latest = std::move(plugIn);
    return !latest || latest->pluginIdentifier() == latest->originalIdentifier();
  };
  _QDQueryContext::defaultContext()
      .enumerateResolvedResultsOfQuery(QDPlugInQuery::pluginQueryWithIdentifier(identifier), untilOverride)
      .ignore();
  return latest;
}

std::shared_ptr<QDKavletProxy> QDKavletProxy::kavletProxyForUUID(const UUID& uuid) {
  auto plugIn = firstResultOfQuery<QDKavletProxy>(QDPlugInQuery::pluginQueryWithUUID(uuid)).value_or(nullptr);
  if (!plugIn) QD_LOG_NOTICE(kDefaultLog, "Failed to find plugin with UUID %@", uuid);
  return plugIn;
}

std::shared_ptr<QDKavletProxy> QDKavletProxy::kavletProxyForURL(const URL& url) {
  const auto query = QDPlugInQuery::pluginQueryWithURL(_QDCreateResolvedURL(url));
  return firstResultOfQuery<QDKavletProxy>(query).value_or(nullptr);
}

Result<std::map<std::string, std::string>> QDKavletProxy::containingBundleIdentifiersForPlugInBundleIdentifiers(
    const std::set<std::string>& identifiers) {
  return _QDDReadService.call(messages::mapPlugInBundleIdentifiersToContainingBundleIdentifiers, identifiers);
}

// ---- What it says

std::optional<std::string> QDKavletProxy::localizedNameWithPreferredLocalizations(const Languages& languages,
                                                                                  bool useShortNameOnly) const {
  const auto uuid = _pluginUUID ? std::optional(_pluginUUID->string()) : std::nullopt;
  return _QDGetLocalizedName({bundleType(), _pluginIdentifier, uuid, std::nullopt, useShortNameOnly, languages},
                             _validationToken());
}

std::optional<Dictionary> QDKavletProxy::infoPlist() const {
  const SharedLazyPropertyList& info = details().infoDictionary;
  return info ? dictionaryOf(info->propertyList()) : std::nullopt;
}

std::optional<Dictionary> QDKavletProxy::kavletDictionary() const {
  return dictionaryOf(objectForInfoDictionaryKey(kHYExtensionKey));
}

Value QDKavletProxy::objectForInfoDictionaryKey(std::string_view key, InfoScope scope, ValueKinds kinds) const {
  const Value extension = objectForInfoDictionaryKey(kHYExtensionKey);
  const auto ifOfKind = [&](const Value& value) { return kinds.contains(value.kind()) ? value : Value(); };
  switch (scope) {
    case InfoScope::Attributes:
      if (const Value& attribute = extension[kHYExtensionAttributesKey][key]; attribute.exists()) {
        return ifOfKind(attribute);
      }
      [[fallthrough]];
    case InfoScope::TopLevel: return objectForInfoDictionaryKey(key, kinds);
    case InfoScope::Extension: return ifOfKind(extension[key]);
  }
  return {};
}

std::optional<std::string> QDKavletProxy::teamID() const {
  const auto* application = dynamic_cast<const QDApplicationProxy*>(_containingBundle.get());
  return application ? application->teamID() : std::nullopt;
}

bool QDKavletProxy::profileValidated() const { return hasFlag(_bundleFlags, PluginFlag::ProfileValidated); }
bool QDKavletProxy::UPPValidated() const { return hasFlag(_bundleFlags, PluginFlag::UPPValidated); }

bool QDKavletProxy::pluginCanProvideIcon() const {
  return _protocol == "" || !_containingBundle || _containingBundle->bundleIdentifier() == kShareApplicationIdentifier;
}

std::optional<Dictionary> QDKavletProxy::boundIconsDictionary() const {
  return dictionaryOf(objectForInfoDictionaryKey("RBBundleIcons"));
}

std::optional<Data> QDKavletProxy::iconDataForVariant(int variant, uint32_t options) const {
  std::optional<Data> icon;
  if (!pluginCanProvideIcon()) icon = _containingBundle->iconDataForVariant(variant, options);
  if (!icon) icon = QDBundleProxy::iconDataForVariant(variant, options);
  return icon.value_or(defaultIconBitmap());
}

std::string QDKavletProxy::description() const {
  return format("%@ pluginID=%@ UUID=%@ version=%@", QDBundleProxy::description(), _pluginIdentifier, _pluginUUID,
                bundleVersion());
}

}  // namespace quodra
