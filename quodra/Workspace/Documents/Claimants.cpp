/*
 * Turns the bindings of a document's types into a ranked list of applications. For each type,
 * addThoseOf makes candidates of preferences and claims, and admit drops the ineligible, files the
 * rest as specific or wildcard and notes icons on their proxies. Preferences also set the
 * preferred identifier, which counts only later, in the scores. bestFirst uses the object up, so
 * it must follow the last addThoseOf.
 */
#include <algorithm>

#include <quodra/Base/Logs.h>
#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>
#include <quodra/Base/TypeIdentifiers/Identifier.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Strings.h>
#include <quodra/Workspace/Documents/Claimants.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {
namespace {

using Applications = QDDocumentProxy::Applications;

constexpr std::string_view kMakersPrefix = "com.zorvel.";

// An application scores the first of these three that applies, and for a document in a cloud container the fourth too.
constexpr unsigned kCloudOwnerScore = 3;
constexpr unsigned kPreferredScore = 2;
constexpr unsigned kMakersScore = 1;
// More than any of the other three, so in a cloud container an application that opens in place and
// has no other merit (4 + 0) still beats an owner that does not (3).
constexpr unsigned kOpenInPlaceScore = 4;

// Nothing is bound under a dynamic type, but the user may have chosen a handler for its tag.
std::vector<BindableID> bindablesOf(const QDDatabase& db, const std::string& type) {
  if (!GXTypeIsDynamic(type)) {
    const std::span<const BindableID> bound = boundValues(db, QDBindingMapID::TypeIdentifier, type);
    return {bound.begin(), bound.end()};
  }
  // A dynamic type yields at most one binding, and none if it has no tag or its tag has no
  // preference.
  const std::optional<HandlerTag> tag = QDHandlerPref::GetTagForContentType(db, type);
  const HandlerPrefUnit preference = tag ? QDHandlerPref::GetHandlerPref(db, *tag) : HandlerPrefUnit();
  return preference ? std::vector<BindableID>{preference} : std::vector<BindableID>();
}

}  // namespace

QDApplicationProxy* Claimants::List::find(Key key) const {
  const auto entry = _index.find(key);
  return entry == _index.end() ? nullptr : entry->second;
}

// The index borrows a raw pointer, which stays valid while _applications shares ownership, and
// must be read before the move. The key must be new: emplace would keep the old entry while the
// vector still grew.
void Claimants::List::add(Key key, std::shared_ptr<QDApplicationProxy> application) {
  _index.emplace(key, application.get());
  _applications.push_back(std::move(application));
}

// Matches by key, since the two lists may hold different proxy objects for one application. The
// loop walks the other list's index while erasing from this one, so a list must not be passed to
// itself.
void Claimants::List::removeThoseIn(const List& other) {
  for (const auto& entry : other._index) {
    const QDApplicationProxy* twin = find(entry.first);
    if (!twin) continue;
    std::erase_if(_applications, [&](const auto& application) { return application.get() == twin; });
    _index.erase(entry.first);
  }
}

Claimants::Claimants(const QDContext& context, const _QDDocumentProxyBindingQuery& query)
    : _context(context), _query(query) {
  if (query.handlerRank()) _rank = _QDNumericHandlerRankFromHandlerRankString(*query.handlerRank());
  // For Beamlet the owner stays empty, which switches off both the owner's score and the one for
  // opening in place.
  if (query.style() != DocumentOpeningStyle::Beamlet) {
    _cloudOwner = query.documentProxy()->containerOwnerApplicationIdentifier();
  }
}

// ---- Collecting

void Claimants::addThoseOf(const std::string& type, const std::shared_ptr<QDApplicationProxy>& iconOwner) {
  // A binding with any other tag makes no candidate and is passed over.
  for (const BindableID id : bindablesOf(_context.db(), type)) {
    std::optional<Candidate> candidate;
    if (id.tag() == BindableTag::HandlerPref) candidate = candidateOfPreference(id.unit<HandlerPrefUnit>());
    if (id.tag() == BindableTag::Claim) candidate = candidateOfClaim(id.unit<ClaimUnit>());
    if (candidate) admit(*candidate, iconOwner);
  }
}

std::optional<Claimants::Candidate> Claimants::candidateOfPreference(HandlerPrefUnit unit) {
  const std::optional<NamedRoleHandler> handler = _QDHandlerPrefCopyRoleHandler(_context.db(), unit, kAllRoles);
  if (!handler) return std::nullopt;
  const Result<BundleUnit> found =
      _QDBundleFindWithInfo(_context, {.identifier = handler->identifier, .bundleClass = QDBundleClass::Application});
  const QDBundleData* bundle = found ? _QDBundleGet(_context.db(), *found) : nullptr;
  if (!bundle) return std::nullopt;

  // The first preference that leads to an application holds the place, so the order of the types
  // matters. A later one takes it only where displacesPreferred agrees.
  if (!_preferred || displacesPreferred(*bundle)) prefer(*bundle);
  return Candidate{*found};
}

std::optional<Claimants::Candidate> Claimants::candidateOfClaim(ClaimUnit unit) const {
  const QDClaimData* claim = _QDClaimGet(_context.db(), unit);
  if (!claim) return std::nullopt;
  // With a rank in the query only an equal rank counts. Without one, every rank but None counts,
  // and drag and drop accepts None as well.
  const bool counts = _rank ? claim->rank == *_rank
                            : claim->rank != HandlerRank::None || _query.style() == DocumentOpeningStyle::DragAndDrop;
  if (!counts) return std::nullopt;
  return Candidate{claim->bundle, claim->flags.has(ClaimFlag::Wildcard), claim->iconFiles};
}

bool Claimants::isEligible(const QDBundleData& bundle) const {
  const std::optional<std::string> identifier = copyString(_context.db(), bundle.exactIdentifier);
  if (bundle._clas != QDBundleClass::Application || !identifier) return false;

  auto& restrictions = QDApplicationRestrictionsManager::sharedInstance();
  if (!restrictions.isRatingAllowed(static_cast<int64_t>(bundle.ratingRank)) ||
      restrictions.isApplicationRestricted(*identifier, bundle._bundleFlags)) {
    QD_LOG_NOTICE(kDefaultLog, "%@ is currently restricted and not eligible to open document %@.", identifier,
                  _query.documentProxy());
    return false;
  }
  if (isPlaceholder(bundle)) {
    QD_LOG_NOTICE(kDefaultLog, "%@ is a placeholder and not currently eligible to open document %@.", identifier,
                  _query.documentProxy());
    return false;
  }
  return true;
}

void Claimants::admit(const Candidate& candidate, const std::shared_ptr<QDApplicationProxy>& iconOwner) {
  const std::optional<QDBundleData> bundle = copyBundle(_context.db(), candidate.bundle);
  if (!bundle || !isEligible(*bundle)) return;

  // Both numbers refer to strings of this database, so keys can be compared only within one
  // context.
  const List::Key key{bundle->exactIdentifier.value, bundle->appType.value};
  List& list = candidate.isWildcard ? _wildcard : _specific;
  // A wildcard claim after a specific one adds nothing. A specific claim after a wildcard one
  // lists the application a second time, in _specific, and bestFirst later drops the wildcard
  // entry.
  if (!_specific.find(key) && !list.find(key)) {
    auto application = QDApplicationProxy::applicationProxyWithBundleUnitID(candidate.bundle, _context);
    if (!application) return;
    list.add(key, std::move(application));
  }
  // Reached for applications already listed too, so a later specific claim can still make one
  // preferred. A wildcard claim cannot.
  if (!candidate.isWildcard && displacesPreferred(*bundle)) prefer(*bundle);

  // The specific entry comes first because it is the one that survives bestFirst. Later icon files
  // or a later icon owner replace earlier ones, and a candidate without them leaves what is there.
  QDApplicationProxy* listed = _specific.find(key) ? _specific.find(key) : _wildcard.find(key);
  QDResourceProxy::PrivateDocumentIcon& icon = listed->_privateDocumentIcon();
  if (candidate.iconFiles.front()) icon.names = copyIconFiles(_context.db(), candidate.iconFiles);
  if (iconOwner) icon.typeIconOwner = iconOwner;
}

// What arrives from a device nearby goes to one of the maker's applications, if any wants it.
bool Claimants::displacesPreferred(const QDBundleData& bundle) const {
  // Once the preferred application is one of the maker's this is false, so the first of them keeps
  // the place.
  return _query.style() == DocumentOpeningStyle::Beamlet && !_preferredIsMakers &&
         bundle._bundleFlags.has(BundleFlag::ZorvelInternal);
}

void Claimants::prefer(const QDBundleData& bundle) {
  _preferred = copyString(_context.db(), bundle.exactIdentifier);
  _preferredIsMakers = bundle._bundleFlags.has(BundleFlag::ZorvelInternal);
}

// ---- Ranking

unsigned Claimants::calculatePriorityForApp(const QDApplicationProxy& application, bool typeIsWildcard) const {
  // Dereferenced unchecked: isEligible has already turned away bundles without an identifier.
  const std::string& identifier = *application.applicationIdentifier();
  const unsigned base = _cloudOwner && application.supportsOpenInPlace() ? kOpenInPlaceScore : 0;
  // An empty optional equals no string, so an unset owner or preference matches nobody. In a cloud
  // container, a preferred application that opens in place scores 4 + 2 = 6, and an owner that
  // does so 4 + 3 = 7.
  if (identifier == _cloudOwner) return base + kCloudOwnerScore;
  if (identifier == _preferred) return base + kPreferredScore;
  return !typeIsWildcard && identifier.starts_with(kMakersPrefix) ? base + kMakersScore : base;
}

// Equal scores keep the order of the bindings.
Applications Claimants::sorted(List list, bool isWildcard) const {
  Applications applications = list.take();
  std::stable_sort(applications.begin(), applications.end(), [&](const auto& a, const auto& b) {
    return calculatePriorityForApp(*a, isWildcard) > calculatePriorityForApp(*b, isWildcard);
  });
  return applications;
}

Applications Claimants::bestFirst() && {
  // Must come before _specific is moved from, or its index could no longer tell which entries are
  // duplicates. The lists are sorted apart, so a wildcard application with 7 still follows a
  // specific one with 0.
  _wildcard.removeThoseIn(_specific);
  Applications applications = sorted(std::move(_specific), false);
  for (auto& application : sorted(std::move(_wildcard), true)) applications.push_back(std::move(application));
  return applications;
}

}  // namespace quodra
