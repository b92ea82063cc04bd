/*
 * Keeps a stack of collections for each thread, linked through _outer with tCurrent at its top,
 * and converts a dropped claim to a dictionary and back. A claim is logged first and then offered
 * to the top collection.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Info/Records/DroppedClaims.h>

namespace quodra {
namespace {

thread_local DroppedClaims* tCurrent = nullptr;

constexpr std::string_view kBundleKey = "Bundle";
constexpr std::string_view kClaimKey = "Claim";
constexpr std::string_view kWhatKey = "Value";
constexpr std::string_view kReasonKey = "Reason";

}  // namespace

Dictionary DroppedClaim::dictionary() const {
  return {{kBundleKey, bundle}, {kClaimKey, claim}, {kWhatKey, what}, {kReasonKey, reason}};
}

std::optional<DroppedClaim> DroppedClaim::fromDictionary(const Value& value) {
  const std::string* bundle = value[kBundleKey].string();
  const std::string* claim = value[kClaimKey].string();
  const std::string* reason = value[kReasonKey].string();
  // `what` may be any value, even a missing one; the three strings are required.
  if (!bundle || !claim || !reason) return std::nullopt;
  return DroppedClaim{*bundle, *claim, value[kWhatKey], *reason};
}

DroppedClaims::DroppedClaims() : _outer(tCurrent) { tCurrent = this; }

// Collections on one thread must end in the reverse order of their creation, or tCurrent would be
// left pointing to a dead one.
DroppedClaims::~DroppedClaims() { tCurrent = _outer; }

void DroppedClaims::note(DroppedClaim claim) {
  QD_LOG_NOTICE(kDefaultLog, "Not registering %@ %@ of %@: %@", claim.claim, claim.what, claim.bundle, claim.reason);
  if (tCurrent && tCurrent->_claims.size() < kMostKept) tCurrent->_claims.push_back(std::move(claim));
}

}  // namespace quodra
