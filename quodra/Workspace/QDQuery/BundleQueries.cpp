/*
 * Answers queries about registered bundles, each an object that can be encoded, sent to another
 * process, decoded and run there. Most runs open a database context, collect the units that pass a
 * test, and only then turn them into proxies that go to the caller's yield function one by one. A
 * yield that returns false ends a run of many results early, and that still counts as success.
 * Equality and hashing look at the parameters of a query, so that equal questions can be
 * recognised as such. The factories, the decoding constructors and the encoders have to agree on
 * which fields may be absent.
 */
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Bindings/ActivityTypes.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Core/Hash.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Proxies/QDVPNPluginProxy.h>
#include <quodra/Workspace/QDQuery/ActivityContinuation.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>

namespace quodra {
namespace {

using Text = std::optional<std::string>;
using BundleTest = FunctionRef<bool(const QDDatabase&, const QDBundleData&)>;

// Indexed by QDApplicationType.
constexpr std::string_view kApplicationTypes[] = {QDUserApplicationType, QDSystemApplicationType,
                                                  QDInternalApplicationType};

// A key of our own beside the identifier, which only our own clients send.
constexpr std::string_view kNameLanguagesKey = "nameLanguages";

// Matched exactly by _requiresDatabaseMappingEntitlement below. An entry added here lifts the
// entitlement requirement for that identifier in the identifier query alone; the other queries go
// on asking for it.
constexpr std::string_view kAlwaysAllowedIdentifiers[] = {"com.zorvel.TesselMail", "com.zorvel.textapp"};

// `other` is known to be of the class of `query`.
template <class Query>
const Query& like(const Query*, const _QDQuery& other) {
  return static_cast<const Query&>(other);
}

// All are found before any is yielded, so that the caller's code does not run in the middle of a table.
Result<std::vector<BundleUnit>> bundlesMatching(QDContext& context, QDBundleClass bundleClass, BundleTest matches) {
  std::vector<BundleUnit> units;
  // If the enumeration fails, the error is returned and the units gathered so far are dropped, so
  // a caller never sees a partial list.
  QD_TRY(_QDEnumerateViableBundlesOfClass(context, bundleClass, [&](BundleUnit unit, const QDBundleData& bundle) {
    // A bundle without an exact identifier is left out before the test runs, so the tests need not
    // allow for one.
    if (bundle.exactIdentifier && matches(context.db(), bundle)) units.push_back(unit);
  }));
  return units;
}

// Keeps the order of the units, which matters for ranked lists. A unit for which no proxy can be
// made is passed over, and the first false from yield stops the loop.
void yieldApplications(const QDContext& context, std::span<const BundleUnit> units, QueryYield yield) {
  for (const BundleUnit unit : units) {
    auto application = QDApplicationProxy::applicationProxyWithBundleUnitID(unit, context);
    if (application && !yield(std::move(application))) return;
  }
}

// The test runs only before this returns, so callers may pass a lambda that captures their locals
// by reference. Finding no match is a success that yields nothing.
Result<> yieldAppsMatchingSearch(QueryYield yield, BundleTest matches) {
  QDContext context = QD_TRY(_QDContextInit());
  const std::vector<BundleUnit> units = QD_TRY(bundlesMatching(context, QDBundleClass::Application, matches));
  yieldApplications(context, units, yield);
  return {};
}

// A VPN plug-in is looked up again by its identifier, since its proxy is made from that and not
// from the unit. The result is null when the record or its identifier cannot be read, and callers
// have to check for it.
std::shared_ptr<QDBundleProxy> proxyOfType(QDBundleType type, BundleUnit unit, QDContext& context) {
  if (type != QDBundleType::VPNPlugin) return QDApplicationProxy::applicationProxyWithBundleUnitID(unit, context);
  const QDBundleData* bundle = _QDBundleGet(context.db(), unit);
  const Text identifier = bundle ? copyString(context.db(), bundle->exactIdentifier) : std::nullopt;
  return identifier ? QDVPNPluginProxy::VPNPluginProxyForIdentifier(*identifier, context) : nullptr;
}

bool isVisibleApplication(const QDDatabase& db, const QDBundleData& bundle) {
  // The characters are held in a local so that the views taken from them below have something to
  // refer to while they are compared.
  const StringCharacters type = stringCharacters(db, bundle.appType);
  return bundle._clas == QDBundleClass::Application && type.view() != QDHiddenAppType &&
         type.view() != QDSystemAppPlaceholderType;
}

// Narrower than visible: LaunchProhibited is a different flag from the LaunchDisabled that the
// activity ranking tests. Placeholders still pass here, and callers that care separate them with
// isPlaceholder.
bool isLaunchableApplication(const QDDatabase& db, const QDBundleData& bundle) {
  return isVisibleApplication(db, bundle) && !bundle._bundleFlags.has(BundleFlag::LaunchProhibited);
}

// Without a peer the query runs on behalf of this very process, so its main bundle is the answer.
// A main bundle with no identifier counts as none at all, and the caller turns the empty result
// into DirectoryNotFound.
std::optional<URL> bundleURLOf(const Connection* peer) {
  if (peer) return _QDCopyBundleURLForParlonConnection(peer);
  return Bundle::main().identifier() ? std::optional(Bundle::main().url()) : std::nullopt;
}

}  // namespace

// The second name in each line is the direct base class from the header, and has to change along
// with it.
QD_DEFINE_CODABLE(_QDBundleQuery, _QDQuery);
QD_DEFINE_CODABLE(_QDCurrentBundleProxyQuery, _QDBundleQuery);
QD_DEFINE_CODABLE(_QDBundleProxiesOfTypeQuery, _QDBundleQuery);
QD_DEFINE_CODABLE(_QDApplicationProxiesOfTypeQuery, _QDBundleQuery);
QD_DEFINE_CODABLE(_QDApplicationProxiesWithFlagsQuery, _QDBundleQuery);
QD_DEFINE_CODABLE(_QDApplicationProxyForUserActivityQuery, _QDBundleQuery);
QD_DEFINE_CODABLE(_QDApplicationProxyForIdentifierQuery, _QDBundleQuery);
QD_DEFINE_CODABLE(_QDApplicationIsInstalledQuery, _QDQuery);
QD_DEFINE_CODABLE(_QDApplicationsForVocaliQuery, _QDQuery);

// ---- The current bundle

std::shared_ptr<_QDCurrentBundleProxyQuery> _QDCurrentBundleProxyQuery::currentBundleProxyQuery() {
  // The query has no parameters, so one object serves all callers. It is allocated and never
  // freed, which keeps it usable while other static objects are being destroyed; the language
  // makes its first initialisation safe across threads.
  static const auto& query = *new auto(std::make_shared<_QDCurrentBundleProxyQuery>());
  return query;
}

Result<> _QDCurrentBundleProxyQuery::_enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const {
  const std::optional<URL> url = bundleURLOf(peer);
  if (!url) return fail(Status::DirectoryNotFound);
  auto bundle = QDBundleProxy::bundleProxyForURL(*url);
  if (!bundle) return fail(Status::NoRecord);
  // There is just one result, so whether yield wants more does not matter.
  yield(std::move(bundle));
  return {};
}

// ---- Bundles of a type

std::shared_ptr<_QDBundleProxiesOfTypeQuery> _QDBundleProxiesOfTypeQuery::queryWithType(QDBundleType type) {
  // Only this factory makes the check. A decoded query does not pass through here, and one that
  // carries KavletPlugin reaches the default case of bundleUnitMeetsRequirements and matches
  // nothing.
  QD_ASSERT(type != QDBundleType::KavletPlugin, "Invalid parameter not satisfying: %@",
            "type != QDBundleTypeKavletPlugin");
  return std::make_shared<_QDBundleProxiesOfTypeQuery>(type);
}

_QDBundleProxiesOfTypeQuery::_QDBundleProxiesOfTypeQuery(Decoder& decoder)
    : _type(decoder.decodeOrDefault<QDBundleType>("type")) {}

// The key has to stay the same as the one the decoding constructor reads.
void _QDBundleProxiesOfTypeQuery::encodeWithCoder(Encoder& encoder) const { encoder.encode("type", _type); }

bool _QDBundleProxiesOfTypeQuery::hasSameParameters(const _QDQuery& other) const {
  return _type == like(this, other)._type;
}

bool _QDBundleProxiesOfTypeQuery::bundleUnitMeetsRequirements(const QDDatabase& db, const QDBundleData& bundle) const {
  switch (_type) {
    // The widest of the application cases: placeholders and applications that may not be launched
    // are let in too.
    case QDBundleType::Any: return isVisibleApplication(db, bundle);
    // This case and the next split the launchable applications between them, so a bundle meets one
    // or the other and never both.
    case QDBundleType::Application: return isLaunchableApplication(db, bundle) && !isPlaceholder(bundle);
    case QDBundleType::Placeholder: return isLaunchableApplication(db, bundle) && isPlaceholder(bundle);
    // The restrictions are consulted last, so only for launchable applications that are not
    // placeholders.
    case QDBundleType::UnrestrictedApplication:
      return isLaunchableApplication(db, bundle) && !isPlaceholder(bundle) &&
             !Restrictions::shared().isApplicationRestricted(stringCharacters(db, bundle.exactIdentifier).view(), {});
    // This class and the one below are not applications, so isVisibleApplication would turn them
    // away; the class alone decides.
    case QDBundleType::VPNPlugin: return bundle._clas == QDBundleClass::VPNPlugin;
    case QDBundleType::SystemPlaceholder: return bundle._clas == QDBundleClass::SystemPlaceholder;
    default:  // A peer may send any number.
      return false;
  }
}

Result<> _QDBundleProxiesOfTypeQuery::_enumerateWithParlonConnection(const Connection*, QueryYield yield) const {
  QDContext context = QD_TRY(_QDContextInit());
  const auto admits = [&](const QDDatabase& db, const QDBundleData& bundle) {
    return bundleUnitMeetsRequirements(db, bundle);
  };
  // No single class is asked for, because the types span several. The test checks the class of
  // each bundle itself.
  const std::vector<BundleUnit> units = QD_TRY(bundlesMatching(context, QDBundleClass::None, admits));
  for (const BundleUnit unit : units) {
    auto proxy = proxyOfType(_type, unit, context);
    if (!proxy) {
      // One bundle that cannot be turned into a proxy is logged and skipped, so it does not cost
      // the caller the rest.
      QD_LOG_NOTICE(kDefaultLog, "Failed to create bundleProxy for bundle %lu", unit.value);
    } else if (!yield(std::move(proxy))) {
      break;
    }
  }
  return {};
}

// ---- Applications of a type

std::shared_ptr<_QDApplicationProxiesOfTypeQuery> _QDApplicationProxiesOfTypeQuery::queryWithType(
    QDApplicationType type) {
  return std::make_shared<_QDApplicationProxiesOfTypeQuery>(type);
}

_QDApplicationProxiesOfTypeQuery::_QDApplicationProxiesOfTypeQuery(Decoder& decoder)
    : _type(decoder.decodeOrDefault<QDApplicationType>("type")) {}

void _QDApplicationProxiesOfTypeQuery::encodeWithCoder(Encoder& encoder) const { encoder.encode("type", _type); }

bool _QDApplicationProxiesOfTypeQuery::hasSameParameters(const _QDQuery& other) const {
  return _type == like(this, other)._type;
}

Result<> _QDApplicationProxiesOfTypeQuery::_enumerateWithParlonConnection(const Connection*, QueryYield yield) const {
  // A decoded type may be any number, so the bound is tested before the table is read. With three
  // entries, 2 reads the last one, while 3 matches no bundle; a negative value would become a huge
  // index and fail in the same way.
  const auto index = static_cast<size_t>(_type);
  return yieldAppsMatchingSearch(yield, [&](const QDDatabase& db, const QDBundleData& bundle) {
    return index < std::size(kApplicationTypes) &&
           stringCharacters(db, bundle.appType).view() == kApplicationTypes[index];
  });
}

// ---- Applications with flags

std::shared_ptr<_QDApplicationProxiesWithFlagsQuery> _QDApplicationProxiesWithFlagsQuery::queryWithPlistFlags(
    PlistContentFlags plistFlags, BundleFlags bundleFlags) {
  return std::make_shared<_QDApplicationProxiesWithFlagsQuery>(plistFlags, bundleFlags);
}

_QDApplicationProxiesWithFlagsQuery::_QDApplicationProxiesWithFlagsQuery(Decoder& decoder)
    : _plistFlags(decoder.decodeOrDefault<PlistContentFlags>("plistFlags")),
      _bundleFlags(decoder.decodeOrDefault<BundleFlags>("bundleFlags")) {}

void _QDApplicationProxiesWithFlagsQuery::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("plistFlags", _plistFlags);
  encoder.encode("bundleFlags", _bundleFlags);
}

bool _QDApplicationProxiesWithFlagsQuery::hasSameParameters(const _QDQuery& other) const {
  return _plistFlags == like(this, other)._plistFlags && _bundleFlags == like(this, other)._bundleFlags;
}

// Covers the same two fields as hasSameParameters, as equal queries must have equal hashes. A
// field added to one has to be added to the other.
size_t _QDApplicationProxiesWithFlagsQuery::hashOfParameters() const {
  return combineHashes(_plistFlags.bits(), _bundleFlags.bits());
}

Result<> _QDApplicationProxiesWithFlagsQuery::_enumerateWithParlonConnection(const Connection*,
                                                                             QueryYield yield) const {
  return yieldAppsMatchingSearch(yield, [&](const QDDatabase&, const QDBundleData& bundle) {
    // Extra flags on the bundle do no harm: a query for bits 101 is met by 111 but not by 100.
    // Both sets have to be satisfied.
    return bundle._plistContentFlags.hasAll(_plistFlags) && BundleFlags(bundle._bundleFlags).hasAll(_bundleFlags);
  });
}

// ---- Applications for a user activity

std::shared_ptr<_QDApplicationProxyForUserActivityQuery> _QDApplicationProxyForUserActivityQuery::queryWithActivityType(
    std::string_view activityType) {
  // Each factory fills one field and leaves the other empty, and the run tells the two kinds of
  // query apart by that.
  return std::make_shared<_QDApplicationProxyForUserActivityQuery>(std::nullopt, std::string(activityType));
}

std::shared_ptr<_QDApplicationProxyForUserActivityQuery> _QDApplicationProxyForUserActivityQuery::queryWithDomainName(
    std::string_view domainName) {
  // Lowered once here, so that queries for Example.org and example.org are equal and hash alike.
  // The constructors store what they are given.
  return std::make_shared<_QDApplicationProxyForUserActivityQuery>(lowercased(domainName), std::nullopt);
}

_QDApplicationProxyForUserActivityQuery::_QDApplicationProxyForUserActivityQuery(Decoder& decoder)
    : _domainName(decoder.decode<std::string>("domainName")),
      _activityType(decoder.decode<std::string>("activityType")) {}

void _QDApplicationProxyForUserActivityQuery::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("domainName", _domainName);
  encoder.encode("activityType", _activityType);
}

bool _QDApplicationProxyForUserActivityQuery::hasSameParameters(const _QDQuery& other) const {
  return _domainName == like(this, other)._domainName && _activityType == like(this, other)._activityType;
}

size_t _QDApplicationProxyForUserActivityQuery::hashOfParameters() const {
  // An absent value hashes consistently too, so two queries that both lack a field still agree.
  return combineHashes(std::hash<Text>{}(_domainName), std::hash<Text>{}(_activityType));
}

Result<> _QDApplicationProxyForUserActivityQuery::_enumerateWithParlonConnection(const Connection*,
                                                                                 QueryYield yield) const {
  // Both fields may be present in a decoded query; the domain then wins and the activity type is
  // ignored. Matches by domain come in the order of the enumeration, not ranked.
  if (_domainName) {
    return yieldAppsMatchingSearch(yield, [&](const QDDatabase& db, const QDBundleData& bundle) {
      const auto domains = _QDBundleCopyUserActivityDomainNames(db, bundle);
      // A bundle for which no set of domains is returned simply does not match.
      return domains && domains->contains(*_domainName);
    });
  }
  if (!_activityType) return fail(Status::BadParameter);
  const QDContext context = QD_TRY(_QDContextInit());
  // The ranked vector is a temporary that lives until the call ends, which is long enough for the
  // span made from it. Ranking is finished before the first yield.
  yieldApplications(context, applicationsContinuingActivity(context.db(), *_activityType), yield);
  return {};
}

// ---- The application with an identifier

std::shared_ptr<_QDApplicationProxyForIdentifierQuery> _QDApplicationProxyForIdentifierQuery::queryWithIdentifier(
    std::string_view identifier, std::optional<std::vector<std::string>> nameLanguages) {
  return std::make_shared<_QDApplicationProxyForIdentifierQuery>(std::string(identifier), std::move(nameLanguages));
}

std::span<const std::string_view> _QDApplicationProxyForIdentifierQuery::alwaysAllowedBundleIdentifiers() {
  return kAlwaysAllowedIdentifiers;
}

_QDApplicationProxyForIdentifierQuery::_QDApplicationProxyForIdentifierQuery(Decoder& decoder)
    : _identifier(decoder.decode<std::string>("identifier")),
      _nameLanguages(decoder.decode<std::vector<std::string>>(kNameLanguagesKey)) {}

void _QDApplicationProxyForIdentifierQuery::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("identifier", _identifier);
  encoder.encode(kNameLanguagesKey, _nameLanguages);
}

bool _QDApplicationProxyForIdentifierQuery::hasSameParameters(const _QDQuery& other) const {
  return _identifier == like(this, other)._identifier;
}

// Leaves out the languages just as hasSameParameters does; hashing them would give equal queries
// different hashes.
size_t _QDApplicationProxyForIdentifierQuery::hashOfParameters() const { return std::hash<Text>{}(_identifier); }

bool _QDApplicationProxyForIdentifierQuery::_requiresDatabaseMappingEntitlement() const {
  // The comparison is exact, so com.zorvel.tesselmail in lower case still needs the entitlement.
  // An absent identifier equals no entry and needs it as well.
  return std::ranges::none_of(alwaysAllowedBundleIdentifiers(),
                              [&](std::string_view allowed) { return _identifier == allowed; });
}

Result<> _QDApplicationProxyForIdentifierQuery::_enumerateWithParlonConnection(const Connection*,
                                                                               QueryYield yield) const {
  if (!_identifier) return fail(Status::BadParameter);
  QDContext context = QD_TRY(_QDContextInit());
  // A proxy comes back even when nothing is registered under the identifier, which is why it is
  // used without a null test.
  std::shared_ptr<QDApplicationProxy> proxy = QDApplicationProxy::applicationProxyForIdentifier(*_identifier, context);
  // The client would ask for the name next, proving the identifier with the proxy's token: answering now saves it the
  // second call and tells it nothing that the token would not get it.
  if (_nameLanguages) proxy->_includeNameForLanguages(*_nameLanguages, context);
  yield(std::move(proxy));
  return {};
}

// ---- Whether an application is installed

std::shared_ptr<_QDApplicationIsInstalledQuery> _QDApplicationIsInstalledQuery::queryWithBundleIdentifier(
    std::string_view identifier) {
  return std::make_shared<_QDApplicationIsInstalledQuery>(std::string(identifier));
}

_QDApplicationIsInstalledQuery::_QDApplicationIsInstalledQuery(Decoder& decoder)
    : _bundleIdentifier(decoder.decode<std::string>("bundleIdentifier")) {}

void _QDApplicationIsInstalledQuery::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("bundleIdentifier", _bundleIdentifier);
}

bool _QDApplicationIsInstalledQuery::hasSameParameters(const _QDQuery& other) const {
  return _bundleIdentifier == like(this, other)._bundleIdentifier;
}

size_t _QDApplicationIsInstalledQuery::hashOfParameters() const { return std::hash<Text>{}(_bundleIdentifier); }

Result<> _QDApplicationIsInstalledQuery::_enumerateWithParlonConnection(const Connection*, QueryYield yield) const {
  // A missing identifier gives NotPermitted here, where the identifier query gives BadParameter.
  if (!_bundleIdentifier) return fail(Status::NotPermitted);
  const QDContext context = QD_TRY(_QDContextInit());
  const auto isRegistered = [&](BundleLookupOptions options) {
    return _QDBundleFindWithInfo(
        context, {.identifier = *_bundleIdentifier, .bundleClass = QDBundleClass::Application, .options = options});
  };
  // The lookup with placeholders runs only if the plain one finds nothing. When both fail, the run
  // still succeeds without a result, so a caller reads "not installed" from the absence of an
  // answer and not from an error.
  if (isRegistered({}) || isRegistered(BundleLookupOption::Placeholders))
    yield(std::make_shared<_QDQueryResultWithPropertyList>(Value(true)));
  return {};
}

// ---- Applications for the voice assistant

std::shared_ptr<_QDApplicationsForVocaliQuery> _QDApplicationsForVocaliQuery::query() {
  return std::make_shared<_QDApplicationsForVocaliQuery>();
}

// The type is fixed to Application, so hidden applications, placeholders and those that may not be
// launched are all left out.
_QDApplicationsForVocaliQuery::_QDApplicationsForVocaliQuery()
    : _innerQuery(_QDBundleProxiesOfTypeQuery::queryWithType(QDBundleType::Application)) {}

_QDApplicationsForVocaliQuery::_QDApplicationsForVocaliQuery(Decoder& decoder)
    : _innerQuery(decoder.decodeOrDefault<std::shared_ptr<_QDBundleProxiesOfTypeQuery>>("innerQuery")) {
  // The inner query is dereferenced without a test when comparing and running, so a message that
  // lacks it has to fail at decoding.
  if (!_innerQuery) decoder.failMissing("innerQuery");
}

void _QDApplicationsForVocaliQuery::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("innerQuery", _innerQuery);
}

bool _QDApplicationsForVocaliQuery::hasSameParameters(const _QDQuery& other) const {
  // Compares what the inner queries ask and not their addresses, since each call of query() makes
  // a new inner object.
  return _innerQuery->isEqual(*like(this, other)._innerQuery);
}

Result<> _QDApplicationsForVocaliQuery::_enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const {
  // Runs the inner query directly, so its class's refusal to cache resolved results is not
  // consulted; this class derives from _QDQuery and does not inherit that override.
  return _innerQuery->_enumerateWithParlonConnection(peer, yield);
}

}  // namespace quodra
