#include <quodra/Base/Status.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/URLs/AvailableApplicationsQuery.h>
#include <quodra/Workspace/URLs/SchemeClaims.h>

namespace quodra {
namespace {

constexpr std::string_view kURLKey = "URL";
constexpr std::string_view kAudioPluginIdentifier = "com.zorvel.audioPlugin.temp";

// From the weakest to the strongest.
enum class Standing { Ordinary, RemovedSystemApplication, SystemApplication };

Standing standingOf(const QDClaimData& claim, const QDBundleData& bundle) {
  if (!claim.flags.has(ClaimFlag::ZorvelInternal)) return Standing::Ordinary;
  return bundle._clas == QDBundleClass::SystemPlaceholder ? Standing::RemovedSystemApplication
                                                          : Standing::SystemApplication;
}

struct Claimant {
  BundleUnit unit;
  const QDBundleData* record;
  StringCharacters identifier;  // A short one is held here, in its reference, rather than in the image.
};

std::vector<Claimant> claimantsOfHighestStanding(const QDContext& context, std::string_view scheme) {
  std::vector<Claimant> claimants;
  Standing highest = Standing::Ordinary;
  _QDEnumerateSchemeClaims(
      context, scheme, [&](const QDClaimData& claim, const QDBundleData& bundle, const StringCharacters& identifier) {
        const Standing standing = standingOf(claim, bundle);
        if (standing < highest) return;
        if (std::exchange(highest, standing) != standing) claimants.clear();
        claimants.push_back({claim.bundle, &bundle, identifier});
      });
  return claimants;
}

}  // namespace

QD_DEFINE_CODABLE(_QDAvailableApplicationsForURLQuery, _QDQuery);

_QDAvailableApplicationsForURLQuery::_QDAvailableApplicationsForURLQuery(Decoder& decoder)
    : _URL(decoder.decode<URL>(kURLKey)) {}

void _QDAvailableApplicationsForURLQuery::encodeWithCoder(Encoder& encoder) const { encoder.encode(kURLKey, _URL); }

bool _QDAvailableApplicationsForURLQuery::hasSameParameters(const _QDQuery& other) const {
  return _URL == static_cast<const _QDAvailableApplicationsForURLQuery&>(other)._URL;
}

Result<> _QDAvailableApplicationsForURLQuery::_enumerateWithParlonConnection(const Connection*,
                                                                             QueryYield yield) const {
  if (!_URL || !_URL->scheme()) return fail(Status::BadParameter);
  const std::string& scheme = *_URL->scheme();
  if (scheme == kAudioPluginScheme) {
    yield(QDApplicationProxy::applicationProxyForIdentifier(kAudioPluginIdentifier, true));
    return {};
  }

  const Result<QDContext> context = _QDContextInit();
  if (!context) return {};
  // A client's snapshot never changes, so the records found are still where they were; the daemon's may have moved as
  // a proxy was made.
  const bool keepsRecords = isDaemonClient();
  for (const Claimant& claimant : claimantsOfHighestStanding(*context, scheme)) {
    auto application = keepsRecords ? std::make_shared<QDApplicationProxy>(&*context, claimant.unit, claimant.record,
                                                                           claimant.identifier.view())
                                    : QDApplicationProxy::applicationProxyWithBundleUnitID(claimant.unit, *context);
    if (application && !yield(std::move(application))) break;
  }
  return {};
}

}  // namespace quodra
