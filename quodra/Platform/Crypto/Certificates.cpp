#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <quodra/Platform/Crypto/Certificates.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Log/Log.h>

namespace quodra {
namespace {

std::string objectText(const ASN1_OBJECT* object) {
  char text[128];
  const int length = OBJ_obj2txt(text, sizeof text, object, /*no_name=*/1);
  return length > 0 ? std::string(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1)) : "";
}

std::string utf8Of(const ASN1_STRING* string) {
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, string);
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::shared_ptr<evp_pkey_st> ownKey(EVP_PKEY* key) { return {key, &EVP_PKEY_free}; }

std::optional<Bytes> keyDER(EVP_PKEY* key, KeyClass keyClass) {
  unsigned char* der = nullptr;
  int length = -1;
  if (keyClass == KeyClass::Private) {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    if (info) length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    PKCS8_PRIV_KEY_INFO_free(info);
  } else {
    length = i2d_PUBKEY(key, &der);
  }
  if (length <= 0) return std::nullopt;
  Bytes bytes(der, der + length);
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  return bytes;
}

}  // namespace

std::optional<Certificate> Certificate::fromDER(ByteView der) {
  const unsigned char* cursor = der.data();
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  if (!certificate) return std::nullopt;
  if (cursor != der.data() + der.size()) {
    X509_free(certificate);
    return std::nullopt;
  }
  return Certificate({certificate, &X509_free}, std::make_shared<const Bytes>(copyBytes(der)));
}

std::vector<Certificate> Certificate::allFromPEM(std::string_view pem) {
  std::vector<Certificate> certificates;
  BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!input) return certificates;
  while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length > 0) {
      certificates.push_back(
          Certificate({certificate, &X509_free}, std::make_shared<const Bytes>(Bytes(der, der + length))));
      OPENSSL_free(der);
    } else {
      X509_free(certificate);
    }
  }
  BIO_free(input);
  return certificates;
}

std::vector<std::string> Certificate::commonNames() const {
  std::vector<std::string> names;
  const X509_NAME* subject = X509_get_subject_name(native());
  for (int index = -1; (index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) >= 0;) {
    names.push_back(utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index))));
  }
  return names;
}

std::optional<std::string> Certificate::subjectSummary() const {
  if (auto names = commonNames(); !names.empty()) return names.front();
  const X509_NAME* subject = X509_get_subject_name(native());
  if (X509_NAME_entry_count(subject) == 0) return std::nullopt;
  char line[512];
  X509_NAME_oneline(subject, line, sizeof line);
  return std::string(line);
}

bool Certificate::isSelfIssued() const {
  return X509_NAME_cmp(X509_get_subject_name(native()), X509_get_issuer_name(native())) == 0;
}

Array Certificate::properties() const {
  Array properties;
  for (int index = 0; index < X509_get_ext_count(native()); ++index) {
    X509_EXTENSION* extension = X509_get_ext(native(), index);
    const ASN1_OCTET_STRING* contents = X509_EXTENSION_get_data(extension);
    properties.push_back(Dictionary{
        {"label", objectText(X509_EXTENSION_get_object(extension))},
        {"critical", X509_EXTENSION_get_critical(extension) != 0},
        {"value",
         Array{Data::copy({ASN1_STRING_get0_data(contents), static_cast<size_t>(ASN1_STRING_length(contents))})}},
    });
  }
  return properties;
}

std::string Certificate::description() const { return format("<certificate %@>", subjectSummary().value_or("")); }

std::optional<Key> Key::fromDER(ByteView der, KeyClass keyClass) {
  const unsigned char* cursor = der.data();
  EVP_PKEY* key = keyClass == KeyClass::Private ? d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.size()))
                                                : d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
  if (!key) return std::nullopt;
  auto owned = ownKey(key);
  auto normal = keyDER(key, keyClass);
  if (!normal) return std::nullopt;
  return Key(std::move(owned), std::make_shared<const Bytes>(std::move(*normal)), keyClass);
}

Key Key::generate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  QD_ASSERT(key, "Failed to make a key.");
  auto der = keyDER(key, KeyClass::Private);
  QD_ASSERT(der.has_value(), "Failed to encode a key.");
  return Key(ownKey(key), std::make_shared<const Bytes>(std::move(*der)), KeyClass::Private);
}

std::string Key::description() const {
  return format("<%@ key, %@ %d bits>", _keyClass == KeyClass::Private ? "private" : "public",
                OBJ_nid2sn(EVP_PKEY_get_base_id(native())), EVP_PKEY_get_bits(native()));
}

std::optional<SigningIdentity> SigningIdentity::make(Certificate certificate, Key key) {
  if (key.keyClass() != KeyClass::Private) return std::nullopt;
  if (X509_check_private_key(certificate.native(), key.native()) != 1) return std::nullopt;
  return SigningIdentity(std::move(certificate), std::move(key));
}

std::string SigningIdentity::description() const {
  return format("<identity %@>", _certificate.subjectSummary().value_or(""));
}

}  // namespace quodra
