// Which of the claims on a URL scheme may serve it at this moment. Readers as in Database/QDDatabase.h.
#pragma once

#include <map>

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Records/Claim.h>

namespace quodra {

// The audio system opens these URLs; no application claims them.
inline constexpr std::string_view kAudioPluginScheme = "com-zorvel-audioplugin";

// What the device has answered about its capabilities, for the length of one question.
using CapabilityCache = std::map<std::string, bool, std::less<>>;

// Whether the claim is an application's that is installed and allowed, and the device has what the claim requires.
// `identifier` is the bundle's exact identifier.
bool _QDSchemeClaimIsOK(const QDContext& context, std::string_view scheme, const QDClaimData& claim,
                        const QDBundleData& bundle, std::string_view identifier, CapabilityCache& capabilities);

// The claims that pass that test, best first, with their bundles and those bundles' exact identifiers. The scheme's
// case does not matter.
void _QDEnumerateSchemeClaims(const QDContext& context, std::string_view scheme,
                              Visitor<const QDClaimData&, const QDBundleData&, const StringCharacters&> visit);

enum class SchemeType : int8_t {
  Unclaimed = -1,
  Public = 0,
  Private = 1,  // One claim that says so is enough.
};

SchemeType _QDGetSchemeType(std::string_view scheme);

}  // namespace quodra
