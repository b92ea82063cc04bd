#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Hollin/TestCertificates.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  QD_ASSERT(extension, "Failed to make an extension.");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

}  // namespace

Issued issue(const CertificateRequest& request) {
  static long serial = 1;
  const Key key = Key::generate();
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), request.validDays * 86400);
  X509_set_pubkey(certificate, key.native());
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                             reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1, 0);
  X509* issuer = request.issuer ? request.issuer->certificate.native() : certificate;
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
  addExtension(certificate, issuer, NID_basic_constraints, request.isAuthority ? "critical,CA:TRUE" : "CA:FALSE");
  if (request.isAuthority) addExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!request.extension.empty()) {
    ASN1_OBJECT* object = OBJ_txt2obj(request.extension.c_str(), 1);
    ASN1_OCTET_STRING* contents = ASN1_OCTET_STRING_new();
    const unsigned char nullValue[] = {0x05, 0x00};
    ASN1_OCTET_STRING_set(contents, nullValue, sizeof nullValue);
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, contents);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(contents);
    ASN1_OBJECT_free(object);
  }
  const Key& signer = request.issuer ? request.issuer->key : key;
  X509_sign(certificate, signer.native(), EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  auto made = Certificate::fromDER({der, static_cast<size_t>(length)});
  OPENSSL_free(der);
  X509_free(certificate);
  QD_ASSERT(made.has_value(), "Failed to make a certificate.");
  return {*made, key};
}

Bytes signedMessage(const Issued& signer, ByteView content, const std::vector<Certificate>& extra) {
  BIO* input = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  STACK_OF(X509)* others = sk_X509_new_null();
  for (const Certificate& certificate : extra) sk_X509_push(others, certificate.native());
  PKCS7* message = PKCS7_sign(signer.certificate.native(), signer.key.native(), others, input, PKCS7_BINARY);
  QD_ASSERT(message, "Failed to sign a message.");
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(message, &der);
  Bytes bytes(der, der + length);
  OPENSSL_free(der);
  PKCS7_free(message);
  sk_X509_free(others);
  BIO_free(input);
  return bytes;
}

std::string pemOf(const std::vector<Certificate>& certificates) {
  BIO* output = BIO_new(BIO_s_mem());
  for (const Certificate& certificate : certificates) PEM_write_bio_X509(output, certificate.native());
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(output, &bytes);
  std::string pem(bytes, static_cast<size_t>(length));
  BIO_free(output);
  return pem;
}

void setDeviceSettings(const Dictionary& settings) {
  const std::string path = devicePath(kDeviceSettingsPath);
  Dictionary all = readDictionaryFile(path).ok().value_or(Dictionary());
  all.merge(settings);
  must(writePropertyListFile(path, all, PropertyListFormat::XML));
}

}  // namespace quodra::test
