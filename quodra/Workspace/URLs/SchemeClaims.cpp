#include <algorithm>

#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Workspace/URLs/SchemeClaims.h>

namespace quodra {
namespace {

bool isRestricted(std::string_view identifier, const QDBundleData& bundle) {
  Restrictions& restrictions = Restrictions::shared();
  return !restrictions.isRatingAllowed(bundle.ratingRank) ||
         restrictions.isApplicationRestricted(identifier, bundle._bundleFlags);
}

// A capability that the device knows nothing about is not missing.
bool isMissing(std::string_view capability, CapabilityCache& cache) {
  if (const auto known = cache.find(capability); known != cache.end()) return !known->second;
  const std::optional<bool> isPresent = deviceFact(capability).boolean();
  if (isPresent) cache.emplace(capability, *isPresent);
  return isPresent == false;
}

bool lacksCapability(const QDDatabase& db, const QDClaimData& claim, CapabilityCache& cache) {
  const std::span<const StringRef> required = arrayValues<StringRef>(db, claim.requiredCapabilities);
  return std::any_of(required.begin(), required.end(),
                     [&](StringRef capability) { return isMissing(stringCharacters(db, capability).view(), cache); });
}

}  // namespace

bool _QDSchemeClaimIsOK(const QDContext& context, std::string_view scheme, const QDClaimData& claim,
                        const QDBundleData& bundle, std::string_view identifier, CapabilityCache& capabilities) {
  const bool isSystemPlaceholder = bundle._clas == QDBundleClass::SystemPlaceholder;
  if (bundle._clas != QDBundleClass::Application && !isSystemPlaceholder) return false;
  if (claim.rank == HandlerRank::None || !bundle.exactIdentifier) return false;

  if (!claim.flags.has(ClaimFlag::AlwaysAvailable) && isRestricted(identifier, bundle)) {
    QD_LOG_NOTICE(kDefaultLog, "Cannot launch %@ to handle the %@ scheme since it is currently restricted.", identifier,
                  scheme);
    return false;
  }
  if (lacksCapability(context.db(), claim, capabilities)) {
    QD_LOG_NOTICE(kDefaultLog, "Do not have the required capabilities to open the %@ scheme.", scheme);
    return false;
  }
  if (isPlaceholder(bundle) && !isSystemPlaceholder) {
    QD_LOG_NOTICE(kDefaultLog, "%@ is a placeholder and not currently eligible to open the %@ scheme.", identifier,
                  scheme);
    return false;
  }
  return true;
}

void _QDEnumerateSchemeClaims(const QDContext& context, std::string_view scheme,
                              Visitor<const QDClaimData&, const QDBundleData&, const StringCharacters&> visit) {
  const QDDatabase& db = context.db();
  CapabilityCache capabilities;
  enumerateBoundClaims(db, QDBindingMapID::URLScheme, scheme,
                       [&](const QDClaimData& claim, const QDBundleData& bundle, const StringCharacters& identifier) {
                         if (!_QDSchemeClaimIsOK(context, scheme, claim, bundle, identifier, capabilities))
                           return Visit::Continue;
                         return visit(claim, bundle, identifier);
                       });
}

SchemeType _QDGetSchemeType(std::string_view scheme) {
  SchemeType type = SchemeType::Unclaimed;
  const Result<QDContext> context = _QDContextInit();
  if (!context) return type;
  _QDEnumerateSchemeClaims(
      *context, scheme, [&](const QDClaimData& claim, const QDBundleData&, const StringCharacters&) {
        type = claim.flags.has(ClaimFlag::PrivateScheme) ? SchemeType::Private : SchemeType::Public;
        return type == SchemeType::Private ? Visit::Stop : Visit::Continue;
      });
  return type;
}

}  // namespace quodra
