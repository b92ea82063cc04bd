// Trust in certificate chains, and messages signed with PKCS #7. Any thread; a Trust is used by one thread at a time.
//
// Anchors and intermediates come only from the PEM file that the device setting "TrustAnchors" names: its self-issued
// certificates are the anchors, the others the intermediates. With no such setting nothing is trusted, and a
// certificate that comes with a message is never taken as an anchor or an intermediate.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Crypto/Certificates.h>

namespace quodra {

inline constexpr std::string_view kTrustAnchorsSetting = "TrustAnchors";

enum class TrustResult : uint32_t {
  Invalid = 0,
  Proceed = 1,
  Confirm = 2,
  Deny = 3,
  Unspecified = 4,
  RecoverableTrustFailure = 5,
  FatalTrustFailure = 6,
  OtherError = 7,
};

// What an unrecognised result is called.
inline constexpr std::string_view kUnrecognisedTrustResultName = "unrecognised trust result";
QD_EXPORT std::string_view trustResultName(uint32_t result);

enum class TrustPolicyKind { Basic, AccountValidationRecord, AccountAuthority };

class QD_EXPORT TrustPolicy {
 public:
  // Reads the anchors file; one that is named but cannot be read, or holds no certificate, is an error.
  static Result<TrustPolicy> make(TrustPolicyKind kind);

  TrustPolicyKind kind() const { return _kind; }
  const std::vector<Certificate>& anchors() const { return _anchors; }
  const std::vector<Certificate>& intermediates() const { return _intermediates; }

 private:
  explicit TrustPolicy(TrustPolicyKind kind) : _kind(kind) {}

  TrustPolicyKind _kind;
  std::vector<Certificate> _anchors;
  std::vector<Certificate> _intermediates;
};

class QD_EXPORT Trust {
 public:
  // The first certificate is the one to be trusted; the others may help to reach an anchor.
  Trust(std::vector<Certificate> certificates, std::vector<TrustPolicy> policies)
      : _certificates(std::move(certificates)), _policies(std::move(policies)) {}

  // Every policy must accept the chain, now. Fails only when there is nothing to evaluate.
  Result<TrustResult> evaluate();
  std::optional<TrustResult> result() const { return _result; }
  // After an evaluation that succeeded, the chain from the leaf to the anchor; otherwise the certificates given.
  const std::vector<Certificate>& certificates() const { return _chain.empty() ? _certificates : _chain; }

  std::string description() const;

 private:
  std::vector<Certificate> _certificates;
  std::vector<TrustPolicy> _policies;
  std::vector<Certificate> _chain;
  std::optional<TrustResult> _result;
};

struct VerifiedMessage {
  Bytes content;
  Trust trust;
};

// Checks the signature of a PKCS #7 signed message with embedded content, and gives the content and a trust in its
// signer, not yet evaluated.
QD_EXPORT Result<VerifiedMessage> verifySignedMessage(ByteView message, std::vector<TrustPolicy> policies);

}  // namespace quodra
