#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include <quodra/Base/DictionaryValues.h>
#include <quodra/Hollin/TWIdentity/IdentityErrors.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AccountsLog.h>
#include <quodra/Hollin/ZorvelIDAuthentication/DeploymentSettings.h>
#include <quodra/Hollin/ZorvelIDAuthentication/ValidationRecords.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/FixedString.h>

namespace quodra {
namespace {

constexpr int64_t kLowestVersion = 1;
constexpr int64_t kHighestVersion = 100;
constexpr double kEarlyAllowance = 86400;
constexpr size_t kDateTextLimit = 128;

struct Alias {
  FixedString<63> alias;
  FixedString<31> key;
};

constexpr Alias kPreferenceAliases[] = {
    {"yrID", "encYrId"},
    {"kZorvelIDAccountYRIDKey", "encYrId"},
    {"hashedPasswordRef", "HashedPasswordRef"},
    {"kZorvelIDAccountHashedPasswordKeychainReferenceKey", "HashedPasswordRef"},
    {"firstName", "FirstName"},
    {"kZorvelIDAccountFirstNameKey", "FirstName"},
    {"lastName", "LastName"},
    {"kZorvelIDAccountLastNameKey", "LastName"},
    {"email", "PrimaryEmail"},
    {"kZorvelIDAccountPrimaryEmailKey", "PrimaryEmail"},
    {"kZorvelIDAccountCreationDateKey", "CreationDate"},
    {"kZorvelIDAccountCreationDateKey", "CreationDate"},
    {"creationDate", "CreationDate"},
    {"csrToken", "CertificateToken"},
    {"kZorvelIDAccountCertificateTokenKey", "CertificateToken"},
    {"dirty", "Dirty"},
    {"kZorvelIDDirtyKey", "Dirty"},
    {"serverurl", "ServerURL"},
    {"kZorvelIDDBServerURLKey", "ServerURL"},
    {"nextfetch", "NextCertificateFetchDate"},
    {"kZorvelIDAccountCertificateNextCertificateFetchDateKey", "NextCertificateFetchDate"},
    {"fetchDelta", "NextCertificateFetchDelta"},
    {"kZorvelIDAccountCertificateNextCertificateFetchNextDeltaKey", "NextCertificateFetchDelta"},
    {"modificationDate", "ModificationDate"},
    {"kZorvelIDAccountModificationDateKey", "ModificationDate"},
    {"validationDate", "ValidationDate"},
    {"kZorvelIDAccountLastValidationDateKey", "ValidationDate"},
    {"certificateRef", "CertificateReference"},
    {"kZorvelIDCertificateCertificatePersistentReferenceKey", "CertificateReference"},
    {"privateKeyRef", "CertificatePrivateKeyReference"},
    {"kZorvelIDCertificatePrivateKeyPersistentReferenceKey", "CertificatePrivateKeyReference"},
    {"certificatestatus", "CertStatus"},
    {"kZorvelIDCertificateStatusKey", "CertStatus"},
    {"certificateexpiration", "Expires"},
    {"kZorvelIDCertificateExpirationDateKey", "Expires"},
    {"serialnumber", "SerialNumber"},
    {"kZorvelIDCertificateSerialNumberKey", "SerialNumber"},
    {"certificaterenewal", "NextRenewalAttempt"},
    {"kZorvelIDCertificateNextRenewalAttemptDateKey", "NextRenewalAttempt"},
    {"certificatevalidation", "LastSuccessfulValidation"},
    {"kZorvelIDCertificateLastSuccessfulValidationDateKey", "LastSuccessfulValidation"},
};

constexpr std::string_view kMetaInformationKeys[] = {
    "LastConnectAttempt",
    "LastSuccessfulConnect",
    "AccountPresumedValidInterval",
    "AccountValidationInterval",
    "CertificateValidationInterval",
    "CertificateRenewalInterval",
    "CertificateValidationAssumedOKInterval",
    "ZorvelIDMetaInfoValidationRecordRenewalAttemptInterval",
    "DefaultRelaunchInterval",
    "UserUUID",
    "ZorvelIDMetaSendServerMetaInformationItems",
    "ZorvelIDMetaSendServerAccountInformationItems",
};

constexpr std::string_view kAccountPrefixes[] = {kProductionAccountPrefix, kTestAccountPrefix};

// Nothing for fields that the calendar's own numbers cannot hold.
std::optional<Date> gmtMoment(long year, long month, long day, long hour, long minute, long second,
                              long offsetSeconds) {
  const auto fits = [](long value, long shift) {
    return value >= std::numeric_limits<int>::min() + shift && value <= std::numeric_limits<int>::max();
  };
  if (!fits(year, 1900) || !fits(month, 1) || !fits(day, 0) || !fits(hour, 0) || !fits(minute, 0) || !fits(second, 0)) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_mon = static_cast<int>(month - 1);
  fields.tm_mday = static_cast<int>(day);
  fields.tm_hour = static_cast<int>(hour);
  fields.tm_min = static_cast<int>(minute);
  fields.tm_sec = static_cast<int>(second);
  return Date::fromUnixTime(static_cast<double>(timegm(&fields)) - static_cast<double>(offsetSeconds));
}

// A zone is ±hhmm: four digits at most.
std::optional<long> zoneOffsetSeconds(long zone) {
  constexpr long kLargestZone = 9999;
  if (zone < -kLargestZone || zone > kLargestZone) return std::nullopt;
  const long magnitude = zone < 0 ? -zone : zone;
  const long seconds = magnitude / 100 * 3600 + magnitude % 100 * 60;
  return zone < 0 ? -seconds : seconds;
}

std::optional<Date> zonedMoment(long year, long month, long day, long hour, long minute, long second, long zone) {
  const std::optional<long> offset = zoneOffsetSeconds(zone);
  if (!offset) return std::nullopt;
  return gmtMoment(year, month, day, hour, minute, second, *offset);
}

}  // namespace

bool validationRecordChainIsTrusted(const std::vector<Certificate>& chain) {
  if (chain.empty()) return false;
  const std::string extension = validationRecordExtension();
  bool marked = false;
  for (const Value& property : chain.front().properties()) {
    const std::string* label = property["label"].string();
    if (label && *label == extension && property["value"].array()) {
      marked = true;
      break;
    }
  }
  if (!marked) return false;
  if (chain.size() == 1) return true;
  const auto root = rootCertificateDigest();
  return root && chain.back().sha1Digest() == *root;
}

bool _ZorvelIDValidateAndCopyZorvelIDValidationRecord(std::optional<ByteView> message, const Dictionary* options,
                                                      std::optional<Dictionary>* recordOut,
                                                      std::optional<Trust>* trustOut, ErrorOut errorOut) {
  QD_LOG_NOTICE(kAccountsLog, "%s", "ValidateAndCopyZorvelIDValidationRecord\n");
  const Dictionary& settings = options ? *options : Dictionary::none();
  const bool skipTrust =
      RBDictionaryGetValueAsBool(settings, kZorvelIDValidationRecordOptionDoNotEvaluateTrustRefKey, false);
  std::optional<Dictionary> record;
  std::optional<Trust> trust;
  std::optional<Error> error;
  bool valid = false;
  const char* function = __func__;
  const auto failWith = [&](IdentityErrorCode code, int line) {
    error = _RBErrorCreateTWIdentityErrorWithInfo(static_cast<int>(code), {}, function, __FILE__, line);
  };
  [&] {
    if (!message) return;
    std::vector<TrustPolicy> policies;
    if (auto policy = TrustPolicy::make(TrustPolicyKind::AccountValidationRecord)) {
      policies.push_back(std::move(*policy));
    } else {
      QD_LOG_ERROR(kAccountsLog, "Could not create the validation record trust policy: %@", policy.error());
      // Without its policy the signer cannot be trusted.
      if (!skipTrust) return failWith(IdentityErrorCode::ValidationRecordTrustNotEstablished, __LINE__);
    }
    auto verified = verifySignedMessage(*message, std::move(policies));
    if (verified) record = copyZorvelIDValidateRecordFromPKCS7Content(verified->content);
    if (!record) return failWith(IdentityErrorCode::ValidationRecordCorrupt, __LINE__);
    trust = std::move(verified->trust);
    if (!skipTrust) {
      const auto result = trust->evaluate();
      const bool trusted = result && (*result == TrustResult::Proceed || *result == TrustResult::Unspecified) &&
                           validationRecordChainIsTrusted(trust->certificates());
      if (!trusted) {
        record.reset();
        return failWith(IdentityErrorCode::ValidationRecordTrustNotEstablished, __LINE__);
      }
    }
    if (!RBDictionaryGetValueAsBool(settings, kZorvelIDValidationRecordOptionDoNotCheckVersionKey, false)) {
      const Value& version = (*record)[kValidationRecordVersionKey];
      const bool whole = version.is(Value::Kind::Signed) || version.is(Value::Kind::Unsigned);
      const int64_t number = whole ? *version.integer() : 0;
      if (number < kLowestVersion || number > kHighestVersion) {
        return failWith(IdentityErrorCode::ValidationRecordBadVersion, __LINE__);
      }
    }
    if (RBDictionaryGetValueAsBool(settings, kZorvelIDValidationRecordOptionDoNotCheckValidAsOfDateKey, false)) {
      valid = true;
      return;
    }
    const std::optional<Date> validAsOf = createDateWithStringValue((*record)[kValidationRecordValidAsOfKey]);
    double duration = RBDictionaryGetValueAsDouble(*record, kValidationRecordSuggestValidDurationKey, 0);
    if (settings.contains(kZorvelIDValidationRecordOptionOverrideSuggestedDurationValueKey)) {
      duration = RBDictionaryGetValueAsDouble(
          settings, kZorvelIDValidationRecordOptionOverrideSuggestedDurationValueKey, duration);
    }
    if (!validAsOf || !(duration > 0)) return;
    const double now = Date::now().seconds;
    if (now < validAsOf->seconds - kEarlyAllowance || validAsOf->seconds + duration < now) {
      return failWith(IdentityErrorCode::ValidationRecordNotCurrent, __LINE__);
    }
    valid = true;
  }();
  if (!valid && !error) failWith(IdentityErrorCode::Unknown, __LINE__);
  if (recordOut) *recordOut = std::move(record);
  if (trustOut) *trustOut = std::move(trust);
  if (!valid && errorOut) *errorOut = error;
  return valid;
}

std::optional<std::string> _ZorvelIDCopyYRIDForCertificate(const std::optional<Certificate>& certificate,
                                                           ErrorOut error) {
  QD_LOG_NOTICE(kAccountsLog, "%s", "ZorvelIDCopyYRIDForCertificate\n");
  if (!certificate) {
    if (error) *error = makeError(IdentityErrorCode::InvalidParameters);
    return std::nullopt;
  }
  const std::vector<std::string> names = certificate->commonNames();
  if (names.empty()) {
    if (error) *error = Error(HYOSStatusErrorDomain, -1);
    return std::nullopt;
  }
  const std::string& name = names.front();
  for (std::string_view prefix : kAccountPrefixes) {
    if (!name.starts_with(prefix)) continue;
    if (name.size() > prefix.size()) return name.substr(prefix.size() + 1);
    break;
  }
  if (error) *error = makeError(IdentityErrorCode::CertificateValueNotFound);
  return std::nullopt;
}

std::optional<std::string> _ZorvelIDCreateCertificateLabelStringForZorvelID(Text accountName) {
  if (!accountName) return std::nullopt;
  return format("Zorvel ID authorization certificate for %@", *accountName);
}

std::optional<Date> createDateWithStringValue(const Value& value) {
  if (auto date = value.date()) return date;
  const std::string* string = value.string();
  if (!string) return std::nullopt;
  // Cut at the buffer's size, with the terminator in storage of its own.
  char text[kDateTextLimit + 1];
  const size_t length = std::min(string->size(), kDateTextLimit);
  std::memcpy(text, string->data(), length);
  text[length] = '\0';
  const auto whole = [&](int consumed) { return consumed >= 0 && static_cast<size_t>(consumed) == std::strlen(text); };
  long year, month, day, hour, minute, second, zone;
  int consumed = -1;
  if (std::sscanf(text, "%ld-%ld-%ldT%ld:%ld:%ldZ%n", &year, &month, &day, &hour, &minute, &second, &consumed) == 6 &&
      whole(consumed)) {
    return gmtMoment(year, month, day, hour, minute, second, 0);
  }
  consumed = -1;
  if (std::sscanf(text, "%ld-%ld-%ldT%ld:%ld:%ld%ld%n", &year, &month, &day, &hour, &minute, &second, &zone,
                  &consumed) == 7 &&
      whole(consumed)) {
    return zonedMoment(year, month, day, hour, minute, second, zone);
  }
  consumed = -1;
  if (std::sscanf(text, "%ld-%ld-%ld %ld:%ld:%ld %ld%n", &year, &month, &day, &hour, &minute, &second, &zone,
                  &consumed) == 7 &&
      whole(consumed)) {
    return zonedMoment(year, month, day, hour, minute, second, zone);
  }
  return std::nullopt;
}

std::optional<Bytes> extractPKCS7MessageContent(ByteView message) {
  auto verified = verifySignedMessage(message, {});
  if (!verified) return std::nullopt;
  return std::move(verified->content);
}

std::optional<Dictionary> copyZorvelIDValidateRecordFromPKCS7Content(ByteView content) {
  auto root = readPropertyList(content);
  if (!root || !root->dictionary()) return std::nullopt;
  return *root->dictionary();
}

std::set<std::string> copyAllMetaInformationKeysSet() {
  return {std::begin(kMetaInformationKeys), std::end(kMetaInformationKeys)};
}

double randBetween(double low, double high) {
  const long r = ::random();
  return low + (high - low) * static_cast<double>(r < 0 ? -r : r) / 2147483647.0;
}

std::string copyPreferencesKey(std::string_view name) {
  for (const Alias& entry : kPreferenceAliases) {
    if (equalIgnoringASCIICase(entry.alias, name)) return std::string(entry.key);
  }
  return std::string(name);
}

std::optional<Date> copyDate(const char* text) {
  if (!text) return Date::now();
  int year, month, day, hour, minute;
  if (std::sscanf(text, "%d/%d/%d %d:%d", &year, &month, &day, &hour, &minute) != 5) return std::nullopt;
  return gmtMoment(year, month, day, hour, minute, 0, 0);
}

Value copyRBTypeFromArg(int& index, int count, const char* const* arguments) {
  const std::string_view argument = arguments[index];
  const bool hasNext = index + 1 < count;
  const auto flag = [&](std::string_view name) { return hasNext && equalIgnoringASCIICase(argument, name); };
  if (flag("-date") || flag("-string") || flag("-number")) {
    const char* next = arguments[index + 1];
    index += 2;
    if (equalIgnoringASCIICase(argument, "-date")) return Value(copyDate(next));
    if (equalIgnoringASCIICase(argument, "-string")) return Value(next);
    if (std::strchr(next, '.')) return Value(std::strtod(next, nullptr));
    return Value(static_cast<int64_t>(std::strtoll(next, nullptr, 10)));
  }
  index += 1;
  if (equalIgnoringASCIICase(argument, "-null") || equalIgnoringASCIICase(argument, "null") ||
      equalIgnoringASCIICase(argument, "kRBNull")) {
    return Value::null();
  }
  if (argument.starts_with('"')) {
    // A lone quote has nothing between its quotes.
    if (argument.size() < 2) return Value(std::string());
    return Value(argument.substr(1, argument.size() - 2));
  }
  return Value(argument);
}

}  // namespace quodra
