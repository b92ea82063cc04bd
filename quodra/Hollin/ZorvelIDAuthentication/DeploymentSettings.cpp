#include <algorithm>

#include <quodra/Hollin/ZorvelIDAuthentication/DeploymentSettings.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Text/Encodings.h>

namespace quodra {
namespace {

std::string settingOr(std::string_view key, std::string_view fallback) {
  return deviceSetting(key).copyString().value_or(std::string(fallback));
}

}  // namespace

std::string validationRecordExtension() {
  return settingOr(kValidationRecordExtensionSetting, kDefaultValidationRecordExtension);
}

std::optional<Digest<20>> rootCertificateDigest() {
  const auto text = deviceSetting(kRootCertificateDigestSetting).copyString();
  const auto bytes = text ? hexDecoded(*text) : std::nullopt;
  if (!bytes || bytes->size() != 20) return std::nullopt;
  Digest<20> digest;
  std::copy(bytes->begin(), bytes->end(), digest.begin());
  return digest;
}

std::string accountServiceHost() { return settingOr(kAccountServiceHostSetting, kDefaultAccountServiceHost); }

std::string accountCertificateAuthority() {
  return settingOr(kAccountCertificateAuthoritySetting, kDefaultAccountCertificateAuthority);
}

std::string rootCertificateAuthority() {
  return settingOr(kRootCertificateAuthoritySetting, kDefaultRootCertificateAuthority);
}

}  // namespace quodra
