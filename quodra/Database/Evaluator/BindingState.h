// One evaluation: it is shown lists of claims or bundles, and keeps the best so far. For the files of this folder.
#pragma once

#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Records/HandlerPref.h>

namespace quodra {

// The reasons why an answer is not perfect.
enum class Deficiency : uint32_t {
  LaunchDisabled = 0x1,
  Classic = 0x2,
  OtherCreator = 0x4,
  NotPreferred = 0x8,
  CannotOpen = 0x10,
  Viewer = 0x20,
  NotOwner = 0x80,
  OtherVersion = 0x100,
  OnNetwork = 0x200,
};
QD_FLAGS(Deficiency);

class QDBindingState {
 public:
  QDBindingState(QDDatabase& db, const BindingRequest& request, OSType creator = 0)
      : _db(db), _request(request), _creator(creator) {}

  bool hasAnswer() const { return _answer.bundleData != nullptr; }
  bool isPerfect() const { return hasAnswer() && _deficiencies.empty(); }

  // The handler preferences and claims bound to a string. The first preference that names a bundle holds from then on.
  void _QDEvaluateClaimArray(std::span<const BindableID> bound);
  // The bundles with the preferred identifier, claims or no claims.
  void _QDEvaluateBundleArray();

  bool lacksPreferredBundle() const { return _preferred && !(hasAnswer() && isPreferred(*_answer.bundleData)); }
  // Whether an answer other than the preferred bundle stands all the same.
  bool outweighsPreferredBundle() const;

  void fallBackOnRequestedBundle();

  // The answer, if it meets the options' demands.
  Result<QDBinding> result() const;

 private:
  enum class Verdict { Take, Skip, Stop };

  bool hasOption(BindingOption option) const { return _request.options.has(option); }
  bool isPreferred(const QDBundleData& bundle) const {
    return _preferred && bundle.identifier == _preferred.identifier;
  }
  bool prefersVersion() const { return _preferred.version != kQDVersionNumberNull; }
  bool creatorCounts() const;
  bool checksCreator() const { return hasOption(BindingOption::RequireCreator) && creatorCounts(); }

  void applyPreference(HandlerPrefUnit unit);
  std::optional<QDBinding> candidateForClaim(ClaimUnit unit) const;
  std::optional<QDBinding> candidateForBundle(BundleUnit unit) const;

  // Whether the evaluation goes on.
  bool consider(const std::optional<QDBinding>& candidate);
  Flags<Deficiency> deficienciesOf(const QDBinding& candidate) const;
  Verdict compare(const QDBinding& candidate) const;
  std::optional<Verdict> compareBundles(const QDBinding& candidate) const;
  std::optional<Verdict> judge(Deficiency deficiency, bool candidateHasIt) const;

  QDDatabase& _db;
  const BindingRequest _request;
  const OSType _creator;
  RoleHandler _preferred;
  Flags<HandlerPrefOption> _preferenceOptions;
  QDBinding _answer;
  Flags<Deficiency> _deficiencies;  // Of the answer.
};

}  // namespace quodra
