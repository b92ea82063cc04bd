#include <quodra/Base/Logs.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Info/Plugins/ExtensionDictionary.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Core/Hash.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/PlugIns/QDExtensionPoint.h>

namespace quodra {
namespace {

std::optional<std::string> attribute(const Value& sdkEntry, std::string_view key) {
  return sdkEntry[kHYExtensionKey][kHYExtensionAttributesKey][key].copyString();
}

}  // namespace

QD_DEFINE_CODABLE(QDExtensionPoint, _QDQueryResult);

std::shared_ptr<QDExtensionPoint> QDExtensionPoint::extensionPointForIdentifier(std::string_view identifier) {
  const auto query = QDExtensionPointQuery::extensionPointQueryForIdentifier(identifier);
  auto point = firstResultOfQuery<QDExtensionPoint>(query).value_or(nullptr);
  QD_LOG_DEBUG(kDefaultLog, "Found QDExtensionPoint %@ for identifier %@", point, identifier);
  return point;
}

std::optional<std::string> QDExtensionPoint::identifierForCurrentProcess() {
  return identifierForBundle(Bundle::main());
}

std::optional<std::string> QDExtensionPoint::identifierForBundle(const Bundle& bundle) {
  auto identifier = bundle.infoDictionary()[kHYExtensionKey][kHYExtensionPointIdentifierKey].copyString();
  if (!identifier) return std::nullopt;
  QD_LOG_DEBUG(kDefaultLog, "Found extension point identifier %{public}@ for the current process", identifier);

  const std::string_view extension = bundle.url().pathExtension();
  if (equalIgnoringASCIICase(extension, kPlugInExtension)) return identifier;
  QD_LOG_DEBUG(kDefaultLog,
               "Suppressing returning extension point identifier %{public}@ because the current process is not an app "
               "extension (path extension is %{public}@)",
               identifier, extension);
  return std::nullopt;
}

QDExtensionPoint::QDExtensionPoint(std::string identifier, Value sdkEntry)
    : _identifier(std::move(identifier)),
      _name(attribute(sdkEntry, kHYExtensionPointNameKey)),
      _version(attribute(sdkEntry, kHYExtensionPointVersionKey)),
      _sdkEntry(std::move(sdkEntry)) {}

QDExtensionPoint::QDExtensionPoint(Decoder& decoder)
    : _identifier(decoder.require<std::string>("identifier")),
      _name(decoder.decode<std::string>("name")),
      _version(decoder.decode<std::string>("version")),
      _sdkEntry(decoder.decodePropertyList("sdkEntry")) {
  if (_sdkEntry.exists() && !_sdkEntry.dictionary()) decoder.failCorrupt("The SDK entry is no dictionary.");
}

void QDExtensionPoint::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("identifier", _identifier);
  encoder.encode("name", _name);
  encoder.encode("version", _version);
  encoder.encode("sdkEntry", _sdkEntry);
}

std::string QDExtensionPoint::description() const {
  return format("%@ %@ <%@>", _QDQueryResult::description(), _identifier, _sdkEntry);
}

// ---- The query

QD_DEFINE_CODABLE(QDExtensionPointQuery, _QDQuery);

std::shared_ptr<QDExtensionPointQuery> QDExtensionPointQuery::extensionPointQueryForIdentifier(
    std::string_view identifier, std::optional<std::string> version) {
  return std::make_shared<QDExtensionPointQuery>(std::string(identifier), std::move(version));
}

QDExtensionPointQuery::QDExtensionPointQuery(Decoder& decoder)
    : _identifier(decoder.decode<std::string>("identifier")), _version(decoder.decode<std::string>("version")) {}

void QDExtensionPointQuery::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("identifier", _identifier);
  encoder.encode("version", _version);
}

Result<> QDExtensionPointQuery::_enumerateWithParlonConnection(const Connection*, QueryYield yield) const {
  if (!_identifier) return fail(Status::BadParameter);
  const QDContext context = QD_TRY(_QDContextInit());
  const Result<ExtensionPointUnit> unit = _QDExtensionPointFindWithIdentifier(context.db(), *_identifier);
  if (!unit) {
    QD_LOG_ERROR(kDefaultLog, "Failed to find extension point data for %@", _identifier);
    return fail(Status::RegistrationRefused);
  }
  yield(std::make_shared<QDExtensionPoint>(*_identifier, _QDExtensionPointCopySDKDictionary(context.db(), *unit)));
  return {};
}

bool QDExtensionPointQuery::hasSameParameters(const _QDQuery& query) const {
  const auto& other = static_cast<const QDExtensionPointQuery&>(query);
  return _identifier == other._identifier && _version == other._version;
}

size_t QDExtensionPointQuery::hashOfParameters() const {
  const std::hash<std::optional<std::string>> hash;
  return combineHashes(hash(_identifier), hash(_version));
}

}  // namespace quodra
