// Certificates, chains and signed messages made at test time.
#pragma once

#include <string>
#include <vector>

#include <quodra/Platform/Crypto/Certificates.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra::test {

struct Issued {
  Certificate certificate;
  Key key;
};

struct CertificateRequest {
  std::string commonName;
  const Issued* issuer = nullptr;  // Self-signed without one.
  bool isAuthority = false;
  std::string extension{};  // An object identifier to mark the certificate with.
  long validDays = 30;
};

Issued issue(const CertificateRequest& request);

// A PKCS #7 message with the content embedded, signed by `signer`, carrying `extra` certificates as well.
Bytes signedMessage(const Issued& signer, ByteView content, const std::vector<Certificate>& extra = {});

std::string pemOf(const std::vector<Certificate>& certificates);

// Sets device settings in /etc/Settings.plist, keeping the others.
void setDeviceSettings(const Dictionary& settings);

}  // namespace quodra::test
