/*
 * Answers which applications can open a document. It gathers the types that the document may have,
 * and for each of them TypeOwners looks for the icon owner and the declaring application while
 * Claimants collects the applications bound to it. The ranked result passes through the open-in
 * restriction and is then yielded in order. The parameters are fixed at construction and travel
 * with the coded query; the requester is a bare pointer that only adoptUncodedState carries to a
 * copy.
 */
#include <algorithm>

#include <quodra/Base/Entitlements.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Platform/Core/Hash.h>
#include <quodra/Platform/Files/ResourceKeys.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/Documents/Claimants.h>
#include <quodra/Workspace/Documents/DocumentBindingQuery.h>
#include <quodra/Workspace/Documents/TypeOwners.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {
namespace {

using Applications = QDDocumentProxy::Applications;
using Types = std::vector<std::string>;

// Documents that change what the device trusts. No application gets them by claiming them.
constexpr std::string_view kBlockedTypes[] = {"com.zorvel.deviceprofile", "com.zorvel.signingprofile",
                                              kGXTypeX509Certificate, kGXTypePKCS12};

template <class Range>
bool containsType(const Range& types, std::string_view type) {
  return std::any_of(std::begin(types), std::end(types),
                     [&](std::string_view each) { return equalIgnoringASCIICase(each, type); });
}

// Every type that the document may be of, the most telling first. Never empty.
Types candidateTypes(const QDDocumentProxy& document, DocumentOpeningStyle style) {
  Types types;
  const auto add = [&](const std::string& type) {
    // Types that differ only in ASCII case count once, and the first keeps its place.
    if (!containsType(types, type)) types.push_back(type);
  };
  const auto addPedigree = [&](const std::string& type) {
    add(type);
    for (const std::string& ancestor : _GXTypeCopyPedigree(type)) add(ancestor);
  };
  const auto addDeclared = [&](std::string_view tagClass, std::string_view tag) {
    for (const std::string& type : GXTypeCreateAllIdentifiersForTag(tagClass, tag)) {
      // Identifiers that are not declared are dropped, so an unknown extension adds nothing.
      if (GXTypeIsDeclared(type)) add(type);
    }
  };

  if (document.url()) {
    const Value type = resourceValue(*document.url(), HYURLTypeIdentifierKey).value_or(Value());
    if (type.string()) addPedigree(*type.string());
  }
  // A dynamic type brings its ancestors at once. Those of any other type wait for the last step,
  // behind the types of the extension and the MIME type.
  if (const auto& type = document.typeIdentifier()) GXTypeIsDynamic(*type) ? addPedigree(*type) : add(*type);
  if (const std::string_view extension = pathExtension(document.name()); !extension.empty()) {
    addDeclared(kGXTagClassFilenameExtension, extension);
  }
  if (document.MIMEType()) addDeclared(kGXTagClassMIMEType, *document.MIMEType());
  // Keeps the promise that the list is never empty, on which findApplications relies when it takes
  // the front.
  if (types.empty()) types.emplace_back(kGXTypeData);

  if (style != DocumentOpeningStyle::Beamlet) {
    // Walks a copy, because add grows `types` and could move its elements during the loop.
    // Ancestors land behind everything found directly: with A and B found, the order is A, B, the
    // ancestors of A, then those of B.
    for (const std::string& type : Types(types)) addPedigree(type);
  }
  return types;
}

// The peer must either be the very process that the document names as its source or hold the
// entitlement.
bool maySpeakForSource(const Connection& peer, const QDDocumentProxy& document) {
  return _QDAuditTokensAreEqual(peer.peer().auditToken(), document.sourceAuditToken()) ||
         _QDCheckEntitlementForParlonConnection(&peer, kQDCanSpecifyManagedDocumentSourceEntitlement);
}

Result<> applyOpenInRestriction(Applications& applications, const QDDocumentProxy& document, const Connection* peer) {
  const auto& restrictions = QDApplicationRestrictionsManager::sharedInstance();
  // With nothing to filter or no restriction in effect the peer is not judged at all, so
  // NotPermitted can only arise when there are applications to hide.
  if (applications.empty() || !restrictions.isOpenInRestrictionInEffect()) return {};
  if (peer && !maySpeakForSource(*peer, document)) return fail(Status::NotPermitted);
  const std::optional<std::string> source = _QDCopyBundleIdentifierForAuditToken(&document.sourceAuditToken());
  if (!source) return {};

  std::vector<std::string> allowed;
  for (const auto& application : applications) allowed.push_back(application->applicationIdentifier().value_or(""));
  allowed = restrictions.allowedOpenInAppBundleIDsAfterApplyingFilterToAppBundleIDs(std::move(allowed), *source,
                                                                                    document.isContentManaged());
  // Erasing from the original list keeps the ranking, whatever order the manager returns. An
  // application without an identifier went in as an empty string, but its empty optional matches
  // no entry here, so it is dropped.
  std::erase_if(applications, [&](const auto& application) {
    return std::find(allowed.begin(), allowed.end(), application->applicationIdentifier()) == allowed.end();
  });
  return {};
}

}  // namespace

QD_DEFINE_CODABLE(_QDDocumentProxyBindingQuery, _QDQuery);

_QDDocumentProxyBindingQuery::_QDDocumentProxyBindingQuery(std::shared_ptr<const QDDocumentProxy> document,
                                                           bool withTypeDeclarer, DocumentOpeningStyle style,
                                                           std::optional<std::string> handlerRank)
    : _documentProxy(std::move(document)),
      _withTypeDeclarer(withTypeDeclarer),
      _style(style),
      _handlerRank(std::move(handlerRank)) {}

// A missing key leaves a default, so the document may be null after decoding.
// _enumerateWithParlonConnection turns that into BadParameter.
_QDDocumentProxyBindingQuery::_QDDocumentProxyBindingQuery(Decoder& decoder)
    : _documentProxy(decoder.decodeOrDefault<std::shared_ptr<const QDDocumentProxy>>("documentProxy")),
      _withTypeDeclarer(decoder.decodeOrDefault<bool>("withTypeDeclarer")),
      _style(static_cast<DocumentOpeningStyle>(static_cast<uint8_t>(decoder.decodeOrDefault<int64_t>("style")))),
      _handlerRank(decoder.decode<std::string>("handlerRank")) {}

// The keys must match those of the decoding constructor. _requester is left out, being a pointer
// that means something only in this process.
void _QDDocumentProxyBindingQuery::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("documentProxy", _documentProxy);
  encoder.encode("withTypeDeclarer", _withTypeDeclarer);
  encoder.encode("style", _style);
  encoder.encode("handlerRank", _handlerRank);
}

Result<> _QDDocumentProxyBindingQuery::_enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const {
  if (!_documentProxy) return fail(Status::BadParameter);
  Applications applications = QD_TRY(findApplications());
  // A peer that sent the query is judged before any requester. With neither, the check of the peer
  // is skipped but the filter still applies.
  QD_TRY(applyOpenInRestriction(applications, *_documentProxy, peer ? peer : _requester));
  for (auto& application : applications) {
    // A receiver that has had enough ends the loop, and the query still succeeds.
    if (!yield(std::move(application))) break;
  }
  return {};
}

Result<Applications> _QDDocumentProxyBindingQuery::findApplications() const {
  const QDContext context = QD_TRY(_QDContextInit());
  const Types types = candidateTypes(*_documentProxy, _style);
  const bool isBlocked = containsType(kBlockedTypes, types.front());

  TypeOwners owners(context);
  Claimants claimants(context, *this);
  for (const std::string& type : types) {
    // Comes before the break, so that even a blocked type can have its declaring application
    // offered below, and before iconOwner() is read for the same type.
    owners.consider(type);
    if (isBlocked) break;
    claimants.addThoseOf(type, owners.iconOwner());
  }

  Applications applications = std::move(claimants).bestFirst();
  // The declaring application is a last resort: one claimant is enough to keep it out.
  if (applications.empty() && _withTypeDeclarer && owners.declaringApplication()) {
    applications.push_back(owners.declaringApplication());
  }
  return applications;
}

void _QDDocumentProxyBindingQuery::adoptUncodedState(const _QDQuery& original) {
  // The cast is unchecked, so the original must be a query of this same class.
  _requester = static_cast<const _QDDocumentProxyBindingQuery&>(original)._requester;
}

bool _QDDocumentProxyBindingQuery::hasSameParameters(const _QDQuery& query) const {
  const auto& other = static_cast<const _QDDocumentProxyBindingQuery&>(query);
  // Documents compare by pointer, so equal documents in separate objects make different queries.
  // hashOfParameters uses the same pointer and must stay in step with this.
  return _documentProxy == other._documentProxy && _withTypeDeclarer == other._withTypeDeclarer &&
         _style == other._style && _handlerRank == other._handlerRank;
}

size_t _QDDocumentProxyBindingQuery::hashOfParameters() const {
  // The flag takes the lowest bit and the style those above it: a style of value 2 with the flag
  // set gives 2 << 1 | 1 = 5.
  const size_t options = static_cast<size_t>(_style) << 1 | _withTypeDeclarer;
  return combineHashes(combineHashes(reinterpret_cast<uintptr_t>(_documentProxy.get()), options),
                       std::hash<std::optional<std::string>>()(_handlerRank));
}

}  // namespace quodra
