#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Evaluator/BindingState.h>

namespace quodra {
namespace {

constexpr BundleFlags kArchivedCopy = BundleFlag::InBackupSnapshot | BundleFlag::InGenerationalStorage;

bool isClassic(const QDBundleData& bundle) { return bundle._itemFlags.has(ItemFlag::ClassicApp); }
bool isLaunchDisabled(const QDBundleData& bundle) { return bundle._bundleFlags.has(BundleFlag::LaunchDisabled); }

}  // namespace

void QDBindingState::_QDEvaluateClaimArray(std::span<const BindableID> bound) {
  for (const BindableID id : bound) {
    if (isPerfect() || id.tag() > BindableTag::Claim) return;
    if (id.tag() == BindableTag::HandlerPref) applyPreference(id.unit<HandlerPrefUnit>());
    if (id.tag() == BindableTag::Claim && !consider(candidateForClaim(id.unit<ClaimUnit>()))) return;
  }
}

void QDBindingState::_QDEvaluateBundleArray() {
  for (const BundleUnit unit : boundValues<BundleUnit>(_db, QDBindingMapID::BundleID, _preferred.identifier)) {
    if (isPerfect() || !consider(candidateForBundle(unit))) return;
  }
}

bool QDBindingState::outweighsPreferredBundle() const {
  if (!hasAnswer()) return false;
  const auto ofPreference = Deficiency::OtherCreator | Deficiency::NotPreferred | Deficiency::OtherVersion;
  return !_request.roles.has(kOpeningRoles) || (_deficiencies.without(ofPreference).empty() && creatorCounts());
}

void QDBindingState::fallBackOnRequestedBundle() {
  if (!hasAnswer()) _answer = {_request.bundle, _QDBundleGet(_db, _request.bundle), {}, nullptr};
}

Result<QDBinding> QDBindingState::result() const {
  if (!hasAnswer()) return fail(Status::NoRecord);
  if (hasOption(BindingOption::RequireCreator) && _answer.bundleData->_qvfCreator != _creator)
    return fail(Status::NoRecord);
  if (hasOption(BindingOption::RequireIcon) && !(_answer.claimData && _answer.claimData->iconFiles[0]))
    return fail(Status::NoRecord);
  return _answer;
}

bool QDBindingState::creatorCounts() const {
  return _creator != 0 && _creator != kUnknownOSType && !hasOption(BindingOption::IgnoreCreator) &&
         !_preferenceOptions.has(HandlerPrefOption::IgnoreCreator);
}

void QDBindingState::applyPreference(HandlerPrefUnit unit) {
  if (hasOption(BindingOption::IgnoreHandlerPrefs) || _request.bundle || _preferred) return;
  const QDHandlerPref* preference = QDHandlerPref::Get(_db, unit);
  if (!preference) return;
  if (const RoleHandler handler = preference->roleHandler(_request.roles)) _preferred = handler;
  _preferenceOptions = preference->options;
  if (!hasAnswer()) return;

  const QDBundleData& bundle = *_answer.bundleData;
  _deficiencies.set(Deficiency::NotPreferred, _preferred && !isPreferred(bundle));
  _deficiencies.set(Deficiency::OtherVersion, isPreferred(bundle) && bundle._version != _preferred.version);
  _deficiencies.set(Deficiency::OtherCreator, checksCreator() && bundle._qvfCreator != _creator);
}

std::optional<QDBinding> QDBindingState::candidateForClaim(ClaimUnit unit) const {
  const QDClaimData* claim = _QDClaimGet(_db, unit);
  if (!claim || (_request.bundle ? claim->bundle != _request.bundle : claim->rank == HandlerRank::None))
    return std::nullopt;
  const QDBundleData* bundle = _QDBundleGet(_db, claim->bundle);
  if (!bundle || bundle->_bundleFlags.has(kArchivedCopy | BundleFlag::VersionTooLow)) return std::nullopt;

  const bool fitsClass = _request.bundleClass == QDBundleClass::None ||
                         (claim->libraryDelegate ? _request.roles != kAllRoles : bundle->_clas == _request.bundleClass);
  // The user's choice may open the item whatever its claim says.
  const bool fitsRoles =
      claim->roles().has(_request.roles) || (isPreferred(*bundle) && kOpeningRoles.hasAll(_request.roles));
  if (!fitsClass || !fitsRoles) return std::nullopt;
  return QDBinding{claim->bundle, bundle, unit, claim};
}

std::optional<QDBinding> QDBindingState::candidateForBundle(BundleUnit unit) const {
  const QDBundleData* bundle = _QDBundleGet(_db, unit);
  if (!bundle || bundle->_bundleFlags.has(kArchivedCopy)) return std::nullopt;
  if (_request.bundleClass != QDBundleClass::None && bundle->_clas != _request.bundleClass) return std::nullopt;
  return QDBinding{unit, bundle, {}, nullptr};
}

bool QDBindingState::consider(const std::optional<QDBinding>& candidate) {
  if (!candidate) return true;
  const Verdict verdict = hasAnswer() ? compare(*candidate) : Verdict::Take;
  if (verdict == Verdict::Take &&
      (hasOption(BindingOption::SkipNodeCheck) || _QDBundleCheckNode(_db, candidate->bundle))) {
    _answer = *candidate;
    _deficiencies = _request.bundle ? Flags<Deficiency>() : deficienciesOf(*candidate);
  }
  return verdict != Verdict::Stop;
}

Flags<Deficiency> QDBindingState::deficienciesOf(const QDBinding& candidate) const {
  const QDBundleData& bundle = *candidate.bundleData;
  Flags<Deficiency> found;
  found.set(Deficiency::LaunchDisabled, isLaunchDisabled(bundle));
  found.set(Deficiency::Classic, isClassic(bundle));
  found.set(Deficiency::OtherCreator, checksCreator() && bundle._qvfCreator != _creator);
  found.set(Deficiency::NotPreferred, _preferred && !isPreferred(bundle));
  found.set(Deficiency::OtherVersion, prefersVersion() && isPreferred(bundle) && bundle._version != _preferred.version);
  found.set(Deficiency::OnNetwork, _QDBundleDataMayBeOnNetwork(_db, bundle));
  if (const QDClaimData* claim = candidate.claimData) {
    found.set(Deficiency::CannotOpen, _request.roles.has(kOpeningRoles) && !claim->roles().has(kOpeningRoles));
    found.set(Deficiency::Viewer, _request.roles.has(Role::Viewer | Role::Editor) && claim->roles().has(Role::Viewer) &&
                                      !claim->flags.has(ClaimFlag::ZorvelDefault));
    found.set(Deficiency::NotOwner, claim->rank < HandlerRank::Owner);
  }
  return found;
}

// Nothing when candidate and answer are alike in this respect, so that the next rule decides.
std::optional<QDBindingState::Verdict> QDBindingState::judge(Deficiency deficiency, bool candidateHasIt) const {
  if (candidateHasIt == _deficiencies.has(deficiency)) return std::nullopt;
  return candidateHasIt ? Verdict::Skip : Verdict::Take;
}

std::optional<QDBindingState::Verdict> QDBindingState::compareBundles(const QDBinding& candidate) const {
  const QDBundleData& bundle = *candidate.bundleData;
  const auto byCreator =
      checksCreator() ? judge(Deficiency::OtherCreator, bundle._qvfCreator != _creator) : std::nullopt;
  const auto byClassic = judge(Deficiency::Classic, isClassic(bundle));
  const bool sameRoles =
      candidate.claimData && _answer.claimData && candidate.claimData->roles() == _answer.claimData->roles();
  if (byCreator && (!byClassic || sameRoles)) return byCreator;

  if (_preferred) {
    if (const auto verdict = judge(Deficiency::NotPreferred, !isPreferred(bundle))) return verdict;
  }
  const bool wantsOtherVersion = prefersVersion() && _deficiencies.has(Deficiency::OtherVersion);
  if (prefersVersion() && isPreferred(bundle)) {
    if (const auto verdict = judge(Deficiency::OtherVersion, bundle._version != _preferred.version)) return verdict;
  } else if (wantsOtherVersion) {
    return Verdict::Skip;
  }

  // Classic applications come last in a list, so only the user's choice is worth looking for among them.
  if (byClassic == Verdict::Skip && !_deficiencies.has(Deficiency::NotPreferred) && !wantsOtherVersion)
    return Verdict::Stop;
  return byClassic ? byClassic : judge(Deficiency::LaunchDisabled, isLaunchDisabled(bundle));
}

QDBindingState::Verdict QDBindingState::compare(const QDBinding& candidate) const {
  if (const auto verdict = compareBundles(candidate)) return *verdict;
  const QDClaimData* claim = candidate.claimData;
  if (claim) {
    if (const auto verdict = judge(Deficiency::CannotOpen, !claim->roles().has(kOpeningRoles))) return *verdict;
    if (const auto verdict = judge(Deficiency::Viewer, claim->roles().has(Role::Viewer))) return *verdict;
  }
  if (const auto verdict = judge(Deficiency::OnNetwork, _QDBundleDataMayBeOnNetwork(_db, *candidate.bundleData)))
    return *verdict;
  if (!claim) return Verdict::Skip;
  if (!_answer.claimData || claim->rank > _answer.claimData->rank) return Verdict::Take;
  return _deficiencies.without(Deficiency::NotOwner).empty() ? Verdict::Stop : Verdict::Skip;
}

}  // namespace quodra
