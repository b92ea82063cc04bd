/*
 * Decides whether a certificate is trusted, by having the crypto engine build a chain from it to
 * the anchors of each policy. A policy loads its anchors and intermediates when it is made, so a
 * later evaluation does not read the file again. A signed message passes through the engine once
 * to check its signature, and its signer then becomes the leaf of a Trust that the caller still
 * has to evaluate.
 */
#include <quodra/Platform/Crypto/CryptoEngine.h>
#include <quodra/Platform/Crypto/Trust.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra {
namespace {

// Indexed by the numeric value of TrustResult, so the order here must follow that enumeration.
constexpr std::string_view kTrustResultNames[] = {
    "invalid",     "proceed", "confirm", "deny", "unspecified", "recoverable trust failure", "fatal trust failure",
    "other error",
};

// The pointers own nothing: the certificates must outlive their use.
std::vector<x509_st*> nativesOf(const std::vector<Certificate>& certificates) {
  std::vector<x509_st*> natives;
  for (const Certificate& certificate : certificates) natives.push_back(certificate.native());
  return natives;
}

// A chain that one policy accepts, leaf first, or nothing.
std::optional<std::vector<Certificate>> verifiedChain(const Certificate& leaf, const TrustPolicy& policy) {
  // A policy without anchors accepts nothing, and the plug-in need not be loaded to find that out.
  if (policy.anchors().empty()) return std::nullopt;
  const auto built =
      cryptoEngine().verifiedChain(*leaf.native(), nativesOf(policy.anchors()), nativesOf(policy.intermediates()));
  if (!built) return std::nullopt;
  std::vector<Certificate> chain;
  for (const Bytes& der : *built) {
    auto certificate = Certificate::fromDER(der);
    // One certificate that cannot be read back discards the whole chain, so a caller never gets a
    // partial one.
    if (!certificate) return std::nullopt;
    chain.push_back(std::move(*certificate));
  }
  return chain;
}

}  // namespace

std::string_view trustResultName(uint32_t result) {
  // The number may come from outside the enumeration: 5 gives "recoverable trust failure", while 8
  // is past the table's end and gets the fallback name.
  return result < std::size(kTrustResultNames) ? kTrustResultNames[result] : kUnrecognisedTrustResultName;
}

Result<TrustPolicy> TrustPolicy::make(TrustPolicyKind kind) {
  TrustPolicy policy(kind);
  const std::optional<std::string> path = deviceSetting(kTrustAnchorsSetting).copyString();
  // Without the setting this is a success, but the policy has no anchors and so every evaluation
  // against it ends in a recoverable failure.
  if (!path) return policy;
  const Bytes pem = QD_TRY(readFile(devicePath(*path)));
  std::vector<Certificate> certificates = Certificate::allFromPEM(asText(pem));
  if (certificates.empty()) return fail(PlatformError::FileReadUnknown, "The trust anchors file holds no certificate.");
  for (Certificate& certificate : certificates) {
    (certificate.isSelfIssued() ? policy._anchors : policy._intermediates).push_back(std::move(certificate));
  }
  return policy;
}

Result<TrustResult> Trust::evaluate() {
  if (_certificates.empty()) return fail(Errno::InvalidArgument);
  // Drops the chain of an earlier evaluation, so that certificates() falls back to the given ones
  // if this one fails.
  _chain.clear();
  TrustResult result = TrustResult::Unspecified;
  for (const TrustPolicy& policy : _policies) {
    auto chain = verifiedChain(_certificates.front(), policy);
    if (!chain) {
      // The first policy that refuses settles the result; the chain that an earlier policy
      // accepted must go too.
      result = TrustResult::RecoverableTrustFailure;
      _chain.clear();
      break;
    }
    // With several policies, the chain of the last one is what remains.
    _chain = std::move(*chain);
  }
  // With no policies the loop never runs, and the result would otherwise stay Unspecified, the
  // value that stands for acceptance here.
  if (_policies.empty()) result = TrustResult::RecoverableTrustFailure;
  _result = result;
  return result;
}

std::string Trust::description() const {
  return format("<trust %@, %d certificates>",
                _result ? trustResultName(static_cast<uint32_t>(*_result)) : "not evaluated", certificates().size());
}

Result<VerifiedMessage> verifySignedMessage(ByteView message, std::vector<TrustPolicy> policies) {
  CryptoEngine::SignedContent signedContent = cryptoEngine().signedContent(message);
  using Outcome = CryptoEngine::SignedContent::Outcome;
  if (signedContent.outcome == Outcome::NotSignedData) {
    return fail(Errno::InvalidArgument, "Not a signed message with embedded content.");
  }
  // Only the signature is checked here; whom to trust is the caller's evaluation, against the anchors file.
  if (signedContent.outcome == Outcome::BadSignature)
    return fail(Errno::InvalidArgument, "The signature does not verify.");
  // A signer that is absent and one that cannot be parsed both end up as nothing, and get the same
  // error below.
  std::optional<Certificate> signer = signedContent.signer ? Certificate::fromDER(*signedContent.signer) : std::nullopt;
  if (!signer) return fail(Errno::InvalidArgument, "The message names no signer.");
  return VerifiedMessage{std::move(signedContent.content), Trust({std::move(*signer)}, std::move(policies))};
}

}  // namespace quodra
