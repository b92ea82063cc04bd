// The values that a deployment of the account service fixes, as device settings with working defaults. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Crypto/Crypto.h>

namespace quodra {

// The object identifier of the extension that marks a validation-record signing certificate.
inline constexpr std::string_view kValidationRecordExtensionSetting = "ZorvelIDValidationRecordExtension";
inline constexpr std::string_view kDefaultValidationRecordExtension = "2.999.1";
// The SHA-1 digest of the root certification authority, in hexadecimal. With none, no chain of two or more passes.
inline constexpr std::string_view kRootCertificateDigestSetting = "ZorvelIDRootCertificateDigest";
// The host name of the account service, which identifies the account authority.
inline constexpr std::string_view kAccountServiceHostSetting = "ZorvelIDAccountServiceHost";
inline constexpr std::string_view kDefaultAccountServiceHost = "accounts.zorvel.example";
// The common name of the intermediate authority that issues account certificates.
inline constexpr std::string_view kAccountCertificateAuthoritySetting = "ZorvelIDAccountCertificateAuthority";
inline constexpr std::string_view kDefaultAccountCertificateAuthority = "Zorvel Account CA";
// The distinguished name of the root certification authority.
inline constexpr std::string_view kRootCertificateAuthoritySetting = "ZorvelIDRootCertificateAuthority";
inline constexpr std::string_view kDefaultRootCertificateAuthority = "CN=Zorvel Root CA";

std::string validationRecordExtension();
std::optional<Digest<20>> rootCertificateDigest();
std::string accountServiceHost();
std::string accountCertificateAuthority();
std::string rootCertificateAuthority();

}  // namespace quodra
