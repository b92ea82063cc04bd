/*
 * Wraps the crypto engine's certificates and keys as values, each pairing a shared native handle
 * with shared DER bytes. The engine does the parsing, matching and reading of fields through the
 * handle, while equality and the digest use the bytes. Input that the engine cannot read gives an
 * empty optional, so an object that exists has both parts.
 */
#include <quodra/Platform/Crypto/Certificates.h>
#include <quodra/Platform/Crypto/CryptoEngine.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Log/Log.h>

namespace quodra {

std::optional<Certificate> Certificate::fromDER(ByteView der) {
  auto certificate = cryptoEngine().certificateFromDER(der);
  if (!certificate) return std::nullopt;
  // The view's bytes belong to the caller, so the certificate keeps a copy.
  return Certificate(std::move(certificate), std::make_shared<const Bytes>(copyBytes(der)));
}

std::vector<Certificate> Certificate::allFromPEM(std::string_view pem) {
  std::vector<Certificate> certificates;
  for (auto& read : cryptoEngine().certificatesFromPEM(pem)) {
    certificates.push_back(
        Certificate(std::move(read.certificate), std::make_shared<const Bytes>(std::move(read.der))));
  }
  return certificates;
}

std::vector<std::string> Certificate::commonNames() const { return cryptoEngine().commonNames(*native()); }

std::optional<std::string> Certificate::subjectSummary() const {
  // Only the first of several common names is used; the whole subject line serves when there are
  // none.
  if (auto names = commonNames(); !names.empty()) return names.front();
  return cryptoEngine().subjectLine(*native());
}

bool Certificate::isSelfIssued() const { return cryptoEngine().isSelfIssued(*native()); }

Array Certificate::properties() const {
  Array properties;
  for (const CryptoEngine::Extension& extension : cryptoEngine().extensions(*native())) {
    properties.push_back(Dictionary{
        {"label", extension.label},
        {"critical", extension.critical},
        {"value", Array{Data::copy(extension.value)}},
    });
  }
  return properties;
}

std::string Certificate::description() const { return format("<certificate %@>", subjectSummary().value_or("")); }

std::optional<Key> Key::fromDER(ByteView der, KeyClass keyClass) {
  auto key = cryptoEngine().keyFromDER(der, keyClass == KeyClass::Private);
  if (!key) return std::nullopt;
  // Keeps the DER that the engine hands back, not the input, so two keys compare equal by the
  // engine's encoding of them.
  return Key(std::move(key->key), std::make_shared<const Bytes>(std::move(key->der)), keyClass);
}

Key Key::generate() {
  auto key = cryptoEngine().generatedKey();
  // Unlike fromDER(), this has no way to report failure to the caller, so a missing key is an
  // assertion.
  QD_ASSERT(key.has_value(), "Failed to make a key.");
  return Key(std::move(key->key), std::make_shared<const Bytes>(std::move(key->der)), KeyClass::Private);
}

std::string Key::description() const {
  return format("<%@ key, %@ %d bits>", _keyClass == KeyClass::Private ? "private" : "public",
                cryptoEngine().keyAlgorithm(*native()), cryptoEngine().keyBits(*native()));
}

std::optional<SigningIdentity> SigningIdentity::make(Certificate certificate, Key key) {
  // Checked apart from the match below: a public key is refused even if it is the certificate's
  // own.
  if (key.keyClass() != KeyClass::Private) return std::nullopt;
  if (!cryptoEngine().keyMatches(*certificate.native(), *key.native())) return std::nullopt;
  return SigningIdentity(std::move(certificate), std::move(key));
}

std::string SigningIdentity::description() const {
  // A certificate whose subject is empty gives "<identity >".
  return format("<identity %@>", _certificate.subjectSummary().value_or(""));
}

}  // namespace quodra
