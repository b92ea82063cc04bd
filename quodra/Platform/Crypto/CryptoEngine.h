// What certificates, keys, trust and sealing ask of libcrypto. The crypto plug-in implements it, so that libcrypto is
// loaded only when one of them is first used; the digests are linked into the library itself, since every client
// digests its own path. Its types are the standard library's and libcrypto's alone, since the plug-in sees nothing
// else of the library. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Bytes.h>

struct x509_st;
struct evp_pkey_st;

namespace quodra {

class CryptoEngine {
 public:
  struct Certificate {
    std::shared_ptr<x509_st> certificate;
    Bytes der;
  };
  struct Extension {
    std::string label;  // The object identifier, dotted.
    bool critical = false;
    Bytes value;
  };
  struct Key {
    std::shared_ptr<evp_pkey_st> key;
    Bytes der;  // PKCS #8 for a private key, SubjectPublicKeyInfo for a public one.
  };

  // Null unless the bytes are one certificate and nothing more.
  virtual std::shared_ptr<x509_st> certificateFromDER(ByteView der) const = 0;
  virtual std::vector<Certificate> certificatesFromPEM(std::string_view pem) const = 0;
  virtual std::vector<std::string> commonNames(x509_st& certificate) const = 0;
  // Nothing for an empty subject.
  virtual std::optional<std::string> subjectLine(x509_st& certificate) const = 0;
  virtual bool isSelfIssued(x509_st& certificate) const = 0;
  virtual std::vector<Extension> extensions(x509_st& certificate) const = 0;

  virtual std::optional<Key> keyFromDER(ByteView der, bool isPrivate) const = 0;
  // An EC P-256 private key; nothing if it could not be made.
  virtual std::optional<Key> generatedKey() const = 0;
  virtual std::string keyAlgorithm(evp_pkey_st& key) const = 0;
  virtual int keyBits(evp_pkey_st& key) const = 0;
  virtual bool keyMatches(x509_st& certificate, evp_pkey_st& privateKey) const = 0;

  // The chain, leaf first, in DER, or nothing when the anchors do not reach the leaf.
  virtual std::optional<std::vector<Bytes>> verifiedChain(x509_st& leaf, const std::vector<x509_st*>& anchors,
                                                          const std::vector<x509_st*>& intermediates) const = 0;

  struct SignedContent {
    enum class Outcome { Verified, NotSignedData, BadSignature };
    Outcome outcome = Outcome::NotSignedData;
    Bytes content;
    std::optional<Bytes> signer;  // The first signer's certificate, in DER.
  };
  virtual SignedContent signedContent(ByteView message) const = 0;

  // AES-256-GCM. `box` holds the nonce, room for the ciphertext and room for the tag.
  virtual bool seal(ByteView key, ByteView plaintext, ByteView context, Bytes& box) const = 0;
  virtual std::optional<Bytes> unseal(ByteView key, ByteView box, ByteView context) const = 0;

 protected:
  ~CryptoEngine() = default;
};

// Loads the crypto plug-in at the first call.
const CryptoEngine& cryptoEngine();

}  // namespace quodra
