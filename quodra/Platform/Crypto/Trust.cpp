#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include <quodra/Platform/Crypto/Trust.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra {
namespace {

constexpr std::string_view kTrustResultNames[] = {
    "invalid",     "proceed", "confirm", "deny", "unspecified", "recoverable trust failure", "fatal trust failure",
    "other error",
};

// A chain that one policy accepts, leaf first, or nothing.
std::optional<std::vector<Certificate>> verifiedChain(const Certificate& leaf, const TrustPolicy& policy) {
  if (policy.anchors().empty()) return std::nullopt;
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  const auto freeStack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };
  std::unique_ptr<STACK_OF(X509), decltype(freeStack)> untrusted(sk_X509_new_null(), freeStack);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
  if (!store || !untrusted || !context) return std::nullopt;
  for (const Certificate& anchor : policy.anchors()) X509_STORE_add_cert(store.get(), anchor.native());
  for (const Certificate& intermediate : policy.intermediates()) sk_X509_push(untrusted.get(), intermediate.native());
  if (X509_STORE_CTX_init(context.get(), store.get(), leaf.native(), untrusted.get()) != 1) return std::nullopt;
  if (X509_verify_cert(context.get()) != 1) return std::nullopt;
  std::vector<Certificate> chain;
  STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context.get());
  for (int index = 0; index < sk_X509_num(built); ++index) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(sk_X509_value(built, index), &der);
    if (length <= 0) return std::nullopt;
    auto certificate = Certificate::fromDER({der, static_cast<size_t>(length)});
    OPENSSL_free(der);
    if (!certificate) return std::nullopt;
    chain.push_back(std::move(*certificate));
  }
  return chain;
}

}  // namespace

std::string_view trustResultName(uint32_t result) {
  return result < std::size(kTrustResultNames) ? kTrustResultNames[result] : kUnrecognisedTrustResultName;
}

Result<TrustPolicy> TrustPolicy::make(TrustPolicyKind kind) {
  TrustPolicy policy(kind);
  const std::optional<std::string> path = deviceSetting(kTrustAnchorsSetting).copyString();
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
  _chain.clear();
  TrustResult result = TrustResult::Unspecified;
  for (const TrustPolicy& policy : _policies) {
    auto chain = verifiedChain(_certificates.front(), policy);
    if (!chain) {
      result = TrustResult::RecoverableTrustFailure;
      _chain.clear();
      break;
    }
    _chain = std::move(*chain);
  }
  if (_policies.empty()) result = TrustResult::RecoverableTrustFailure;
  _result = result;
  return result;
}

std::string Trust::description() const {
  return format("<trust %@, %d certificates>",
                _result ? trustResultName(static_cast<uint32_t>(*_result)) : "not evaluated", certificates().size());
}

Result<VerifiedMessage> verifySignedMessage(ByteView message, std::vector<TrustPolicy> policies) {
  const unsigned char* cursor = message.data();
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signedMessage(
      d2i_PKCS7(nullptr, &cursor, static_cast<long>(message.size())), &PKCS7_free);
  if (!signedMessage || !PKCS7_type_is_signed(signedMessage.get()) || PKCS7_get_detached(signedMessage.get())) {
    return fail(Errno::InvalidArgument, "Not a signed message with embedded content.");
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> content(BIO_new(BIO_s_mem()), &BIO_free);
  // Only the signature is checked here; whom to trust is the caller's evaluation, against the anchors file.
  if (!content ||
      PKCS7_verify(signedMessage.get(), nullptr, nullptr, nullptr, content.get(), PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
    return fail(Errno::InvalidArgument, "The signature does not verify.");
  }
  STACK_OF(X509)* signers = PKCS7_get0_signers(signedMessage.get(), nullptr, 0);
  std::optional<Certificate> signer;
  if (sk_X509_num(signers) > 0) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(sk_X509_value(signers, 0), &der);
    if (length > 0) signer = Certificate::fromDER({der, static_cast<size_t>(length)});
    OPENSSL_free(der);
  }
  sk_X509_free(signers);
  if (!signer) return fail(Errno::InvalidArgument, "The message names no signer.");
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(content.get(), &bytes);
  return VerifiedMessage{Bytes(bytes, bytes + length), Trust({std::move(*signer)}, std::move(policies))};
}

}  // namespace quodra
