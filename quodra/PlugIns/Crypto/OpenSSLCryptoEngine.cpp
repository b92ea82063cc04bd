// The crypto plug-in: the library's use of libcrypto for certificates, keys, trust and sealing, loaded when one of them
// is first used.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include <quodra/Platform/Crypto/CryptoEngine.h>

namespace quodra {
namespace {

// A sealed box is the nonce, the ciphertext and the tag, in that order; seal() and unseal() both
// compute offsets from these sizes. Twelve bytes is the default nonce length of GCM in libcrypto,
// so neither method sets it.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string objectText(const ASN1_OBJECT* object) {
  char text[128];
  const int length = OBJ_obj2txt(text, sizeof text, object, /*no_name=*/1);
  return length > 0 ? std::string(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1)) : "";
}

// Text that cannot be converted gives an empty string. On success libcrypto allocates the buffer,
// which is copied and freed here.
std::string utf8Of(const ASN1_STRING* string) {
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, string);
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

// With a null output pointer, i2d_X509 allocates the buffer itself; the caller of i2d_X509 has to
// free it.
std::optional<Bytes> certificateDER(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) return std::nullopt;
  Bytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

// Encodes a private key as PKCS#8 and a public one as SubjectPublicKeyInfo. The length stays -1
// when the conversion to PKCS#8 fails, which leads to the empty result.
std::optional<Bytes> keyDER(EVP_PKEY* key, bool isPrivate) {
  unsigned char* der = nullptr;
  int length = -1;
  if (isPrivate) {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    if (info) length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    PKCS8_PRIV_KEY_INFO_free(info);
  } else {
    length = i2d_PUBKEY(key, &der);
  }
  if (length <= 0) return std::nullopt;
  Bytes bytes(der, der + length);
  // Wipes the buffer before freeing it, since it may hold a private key.
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  return bytes;
}

// Takes ownership of `key`, and accepts null so that callers can pass the result of a libcrypto
// call straight in. The owner is made before the encoding, so a failure there still frees the key.
std::optional<CryptoEngine::Key> ownedKey(EVP_PKEY* key, bool isPrivate) {
  if (!key) return std::nullopt;
  std::shared_ptr<evp_pkey_st> owned(key, &EVP_PKEY_free);
  auto der = keyDER(key, isPrivate);
  if (!der) return std::nullopt;
  return CryptoEngine::Key{std::move(owned), std::move(*der)};
}

// Has no fields, and its methods are const, so one instance can serve all callers. Objects
// obtained from libcrypto go into an owner or are freed before returning, while those from its
// "get" calls are borrowed and must not be freed.
class OpenSSLCryptoEngine final : public CryptoEngine {
 public:
  std::shared_ptr<x509_st> certificateFromDER(ByteView der) const override {
    const unsigned char* cursor = der.data();
    std::shared_ptr<x509_st> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), &X509_free);
    // d2i_X509 moves the cursor past what it read, so this refuses input with extra bytes after
    // the certificate.
    if (!certificate || cursor != der.data() + der.size()) return nullptr;
    return certificate;
  }

  std::vector<Certificate> certificatesFromPEM(std::string_view pem) const override {
    std::vector<Certificate> certificates;
    // The BIO reads from the caller's memory without copying it, so it must not outlive this call.
    const std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                          &BIO_free);
    if (!input) return certificates;
    // Stops at the first failed read, be it the end of the text or a damaged block. Certificates
    // read before that are kept, so the result may be partial.
    while (X509* read = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
      std::shared_ptr<x509_st> certificate(read, &X509_free);
      if (auto der = certificateDER(read)) certificates.push_back({std::move(certificate), std::move(*der)});
    }
    return certificates;
  }

  std::vector<std::string> commonNames(x509_st& certificate) const override {
    std::vector<std::string> names;
    const X509_NAME* subject = X509_get_subject_name(&certificate);
    // The search starts after the given index, so -1 includes the first entry, and a negative
    // result ends the loop. Names come in the order of the subject.
    for (int index = -1; (index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) >= 0;) {
      names.push_back(utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index))));
    }
    return names;
  }

  std::optional<std::string> subjectLine(x509_st& certificate) const override {
    const X509_NAME* subject = X509_get_subject_name(&certificate);
    if (X509_NAME_entry_count(subject) == 0) return std::nullopt;
    char line[512];
    // Cuts a long subject to fit the buffer, terminator included.
    X509_NAME_oneline(subject, line, sizeof line);
    return std::string(line);
  }

  // Compares names only. It does not check that the certificate's own key signed it.
  bool isSelfIssued(x509_st& certificate) const override {
    return X509_NAME_cmp(X509_get_subject_name(&certificate), X509_get_issuer_name(&certificate)) == 0;
  }

  std::vector<Extension> extensions(x509_st& certificate) const override {
    std::vector<Extension> extensions;
    for (int index = 0; index < X509_get_ext_count(&certificate); ++index) {
      X509_EXTENSION* extension = X509_get_ext(&certificate, index);
      const ASN1_OCTET_STRING* contents = X509_EXTENSION_get_data(extension);
      const unsigned char* value = ASN1_STRING_get0_data(contents);
      // Copies the value's bytes undecoded, because `contents` belongs to the certificate.
      extensions.push_back({objectText(X509_EXTENSION_get_object(extension)),
                            X509_EXTENSION_get_critical(extension) != 0,
                            Bytes(value, value + ASN1_STRING_length(contents))});
    }
    return extensions;
  }

  // A private key may come in PKCS#8 or in a traditional form whose type libcrypto detects. The
  // DER in the result is encoded anew by ownedKey(), so it can differ from the input.
  std::optional<Key> keyFromDER(ByteView der, bool isPrivate) const override {
    const unsigned char* cursor = der.data();
    return ownedKey(isPrivate ? d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.size()))
                              : d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())),
                    isPrivate);
  }

  // A failed generation gives null, which ownedKey() turns into an empty result.
  std::optional<Key> generatedKey() const override { return ownedKey(EVP_EC_gen("P-256"), /*isPrivate=*/true); }

  // Gives libcrypto's short name, such as "rsaEncryption" or "id-ecPublicKey", and an empty string
  // when it has none.
  std::string keyAlgorithm(evp_pkey_st& key) const override {
    const char* name = OBJ_nid2sn(EVP_PKEY_get_base_id(&key));
    return name ? name : "";
  }

  int keyBits(evp_pkey_st& key) const override { return EVP_PKEY_get_bits(&key); }

  // Compares the certificate's public key with the public half of `privateKey`.
  bool keyMatches(x509_st& certificate, evp_pkey_st& privateKey) const override {
    return X509_check_private_key(&certificate, &privateKey) == 1;
  }

  // Builds and checks a path from the leaf to one of the anchors. Intermediates only help to build
  // it and lend no trust of their own. The result is in DER, leaf first and anchor last.
  std::optional<std::vector<Bytes>> verifiedChain(x509_st& leaf, const std::vector<x509_st*>& anchors,
                                                  const std::vector<x509_st*>& intermediates) const override {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    // Frees the stack but not the certificates in it, which still belong to the caller.
    const auto freeStack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };
    std::unique_ptr<STACK_OF(X509), decltype(freeStack)> untrusted(sk_X509_new_null(), freeStack);
    // Declared last so that it is destroyed first: the context refers to the store and the stack
    // without owning them.
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!store || !untrusted || !context) return std::nullopt;
    for (x509_st* anchor : anchors) X509_STORE_add_cert(store.get(), anchor);
    for (x509_st* intermediate : intermediates) sk_X509_push(untrusted.get(), intermediate);
    if (X509_STORE_CTX_init(context.get(), store.get(), &leaf, untrusted.get()) != 1) return std::nullopt;
    if (X509_verify_cert(context.get()) != 1) return std::nullopt;
    std::vector<Bytes> chain;
    // Borrowed from the context, so the certificates are encoded while it is still alive.
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context.get());
    for (int index = 0; index < sk_X509_num(built); ++index) {
      auto der = certificateDER(sk_X509_value(built, index));
      if (!der) return std::nullopt;
      chain.push_back(std::move(*der));
    }
    return chain;
  }

  // Returns the default result for input that is no signed PKCS#7 message or that carries no
  // content of its own, and BadSignature when verification fails.
  SignedContent signedContent(ByteView message) const override {
    const unsigned char* cursor = message.data();
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signedMessage(
        d2i_PKCS7(nullptr, &cursor, static_cast<long>(message.size())), &PKCS7_free);
    if (!signedMessage || !PKCS7_type_is_signed(signedMessage.get()) || PKCS7_get_detached(signedMessage.get())) {
      return {};
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> content(BIO_new(BIO_s_mem()), &BIO_free);
    // PKCS7_NOVERIFY skips the check of the signer's certificate chain, so Verified means only
    // that the signature fits the content and the signer's certificate. Whether to trust that
    // signer is a separate question, for which `signer` carries the certificate.
    if (!content || PKCS7_verify(signedMessage.get(), nullptr, nullptr, nullptr, content.get(),
                                 PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
      return {.outcome = SignedContent::Outcome::BadSignature};
    }
    SignedContent result{.outcome = SignedContent::Outcome::Verified};
    STACK_OF(X509)* signers = PKCS7_get0_signers(signedMessage.get(), nullptr, 0);
    if (sk_X509_num(signers) > 0) result.signer = certificateDER(sk_X509_value(signers, 0));
    // The stack is ours but its certificates belong to the message, so only the stack is freed.
    sk_X509_free(signers);
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(content.get(), &bytes);
    result.content.assign(bytes, bytes + length);
    return result;
  }

  // The caller sizes `box` for nonce, plaintext and tag and puts the nonce in its first 12 bytes;
  // a nonce must not be used twice with one key. The key must have 32 bytes. For 100 bytes of
  // plaintext the box has 128, with the ciphertext at 12 and the tag at 112.
  bool seal(ByteView key, ByteView plaintext, ByteView context, Bytes& box) const override {
    const CipherContext cipher(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int ignored = 0;
    // The order is fixed by GCM: the context is authenticated first, with a null output because it
    // is not encrypted, then the text is encrypted, and the tag exists only after the final step.
    return cipher && EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) == 1 &&
           EVP_EncryptUpdate(cipher.get(), nullptr, &ignored, context.data(), static_cast<int>(context.size())) == 1 &&
           EVP_EncryptUpdate(cipher.get(), box.data() + kNonceSize, &written, plaintext.data(),
                             static_cast<int>(plaintext.size())) == 1 &&
           EVP_EncryptFinal_ex(cipher.get(), box.data() + kNonceSize + written, &ignored) == 1 &&
           EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                               box.data() + kNonceSize + plaintext.size()) == 1;
  }

  // Undoes seal() and needs the same key and context. The box must hold at least 28 bytes, as the
  // subtraction is unsigned; one of 128 bytes gives 100 of plaintext.
  std::optional<Bytes> unseal(ByteView key, ByteView box, ByteView context) const override {
    const size_t length = box.size() - kNonceSize - kTagSize;
    Bytes plaintext(length);
    Bytes tag(box.end() - kTagSize, box.end());
    const CipherContext cipher(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int ignored = 0;
    const bool opened =
        cipher && EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) == 1 &&
        EVP_DecryptUpdate(cipher.get(), nullptr, &ignored, context.data(), static_cast<int>(context.size())) == 1 &&
        EVP_DecryptUpdate(cipher.get(), plaintext.data(), &written, box.data() + kNonceSize,
                          static_cast<int>(length)) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(cipher.get(), plaintext.data() + written, &ignored) == 1;
    // The tag is checked in the final step, after the plaintext has been written, so nothing
    // decrypted may leave this method unless that step succeeds.
    if (!opened) return std::nullopt;
    return plaintext;
  }
};

}  // namespace
}  // namespace quodra

// C linkage and default visibility keep the symbol findable by its plain name when the library is
// loaded at run time. The engine is made at the first call and stays owned by this library, so the
// caller must not delete it.
extern "C" __attribute__((visibility("default"))) const quodra::CryptoEngine* quodraCryptoEngine() {
  static const quodra::OpenSSLCryptoEngine engine;
  return &engine;
}
