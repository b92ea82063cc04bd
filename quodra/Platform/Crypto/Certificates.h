// X.509 certificates, keys and signing identities. Values: immutable, cheap to copy, safe to share between threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Values/Value.h>

struct x509_st;
struct evp_pkey_st;

namespace quodra {

class QD_EXPORT Certificate {
 public:
  static std::optional<Certificate> fromDER(ByteView der);
  // Every certificate of a PEM text, in order; blocks that do not parse are skipped.
  static std::vector<Certificate> allFromPEM(std::string_view pem);

  const Bytes& der() const { return *_der; }
  // The subject's common names, in the order they appear.
  std::vector<std::string> commonNames() const;
  // The first common name, else the whole subject in one line; nothing for an empty subject.
  std::optional<std::string> subjectSummary() const;
  Digest<20> sha1Digest() const { return sha1(der()); }
  bool isSelfIssued() const;
  // The extensions: one dictionary each, with "label" (the object identifier in dotted form), "critical" and "value"
  // (an array holding the extension's DER contents).
  Array properties() const;

  x509_st* native() const { return _certificate.get(); }

  std::string description() const;
  friend bool operator==(const Certificate& a, const Certificate& b) { return a.der() == b.der(); }

 private:
  Certificate(std::shared_ptr<x509_st> certificate, std::shared_ptr<const Bytes> der)
      : _certificate(std::move(certificate)), _der(std::move(der)) {}

  std::shared_ptr<x509_st> _certificate;
  std::shared_ptr<const Bytes> _der;
};

enum class KeyClass { Private, Public };

// Private keys are held as PKCS #8, public ones as SubjectPublicKeyInfo. The description never shows key material.
class QD_EXPORT Key {
 public:
  static std::optional<Key> fromDER(ByteView der, KeyClass keyClass);
  // A new EC P-256 private key.
  static Key generate();

  KeyClass keyClass() const { return _keyClass; }
  const Bytes& der() const { return *_der; }
  evp_pkey_st* native() const { return _key.get(); }

  std::string description() const;
  friend bool operator==(const Key& a, const Key& b) { return a._keyClass == b._keyClass && a.der() == b.der(); }

 private:
  Key(std::shared_ptr<evp_pkey_st> key, std::shared_ptr<const Bytes> der, KeyClass keyClass)
      : _key(std::move(key)), _der(std::move(der)), _keyClass(keyClass) {}

  std::shared_ptr<evp_pkey_st> _key;
  std::shared_ptr<const Bytes> _der;
  KeyClass _keyClass;
};

// A certificate with the private key that belongs to it.
class QD_EXPORT SigningIdentity {
 public:
  // Nothing unless the key is private and matches the certificate's public key.
  static std::optional<SigningIdentity> make(Certificate certificate, Key key);

  const Certificate& certificate() const { return _certificate; }
  const Key& privateKey() const { return _key; }
  std::string description() const;
  friend bool operator==(const SigningIdentity&, const SigningIdentity&) = default;

 private:
  SigningIdentity(Certificate certificate, Key key) : _certificate(std::move(certificate)), _key(std::move(key)) {}

  Certificate _certificate;
  Key _key;
};

}  // namespace quodra
