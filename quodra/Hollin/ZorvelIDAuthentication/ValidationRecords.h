// Account validation records: small property lists that the account service signs as PKCS #7 messages, saying since
// when an account is known to be valid and for how long that may be assumed. Also the account identifier in an account
// certificate, and the small readers that go with them. Any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <quodra/Hollin/ZorvelIDAuthentication/AuthenticationClient.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Crypto/Trust.h>

namespace quodra {

inline constexpr std::string_view kZorvelIDValidationRecordOptionDoNotEvaluateTrustRefKey =
    "ZorvelIDValidationRecordOptionDoNotEvaluateTrustRef";
inline constexpr std::string_view kZorvelIDValidationRecordOptionDoNotCheckVersionKey =
    "ZorvelIDValidationRecordOptionDoNotCheckVersion";
inline constexpr std::string_view kZorvelIDValidationRecordOptionDoNotCheckValidAsOfDateKey =
    "ZorvelIDValidationRecordOptionDoNotCheckValidAsOfDate";
inline constexpr std::string_view kZorvelIDValidationRecordOptionOverrideSuggestedDurationValueKey =
    "ZorvelIDValidationRecordOptionOverrideSuggestedDurationValue";

inline constexpr std::string_view kValidationRecordVersionKey = "Version";
inline constexpr std::string_view kValidationRecordValidAsOfKey = "ValidAsOf";
inline constexpr std::string_view kValidationRecordSuggestValidDurationKey = "SuggestValidDuration";

inline constexpr std::string_view kProductionAccountPrefix = "com.zorvel.ulms.zorvelid.prd";
inline constexpr std::string_view kTestAccountPrefix = "com.zorvel.ulms.zorvelid.test";

// Verifies the signed record and checks its signer, version and dates as the options allow. The record and the trust
// are handed out whenever they were read, also with a false result, except after a failed trust; the error only with
// a false result: -110 no verified dictionary, -113 no trust, -111 bad version, -112 not current, -100 anything else.
QD_EXPORT bool _ZorvelIDValidateAndCopyZorvelIDValidationRecord(std::optional<ByteView> message,
                                                                const Dictionary* options,
                                                                std::optional<Dictionary>* record,
                                                                std::optional<Trust>* trust, ErrorOut error);

// That the chain belongs to the validation-record signing service: the leaf carries the signing extension, and the
// anchor of a longer chain is the root authority.
QD_EXPORT bool validationRecordChainIsTrusted(const std::vector<Certificate>& chain);

// What follows an account prefix and one separator in the certificate's first common name.
QD_EXPORT std::optional<std::string> _ZorvelIDCopyYRIDForCertificate(const std::optional<Certificate>& certificate,
                                                                     ErrorOut error);

QD_EXPORT std::optional<std::string> _ZorvelIDCreateCertificateLabelStringForZorvelID(Text accountName);

// A date, or a text in one of the forms 2015-06-01T12:00:00Z, 2015-06-01T14:00:00+0200 or 2015-06-01 14:00:00 +0200.
QD_EXPORT std::optional<Date> createDateWithStringValue(const Value& value);

// The content of a signed message whose signature verifies; whom it is from is not evaluated.
QD_EXPORT std::optional<Bytes> extractPKCS7MessageContent(ByteView message);
QD_EXPORT std::optional<Dictionary> copyZorvelIDValidateRecordFromPKCS7Content(ByteView content);

QD_EXPORT std::set<std::string> copyAllMetaInformationKeysSet();
QD_EXPORT double randBetween(double low, double high);

// The account key for one of its aliases, in any case; otherwise the name itself.
QD_EXPORT std::string copyPreferencesKey(std::string_view name);

// "year/month/day hour:minute" in GMT; no text is now.
QD_EXPORT std::optional<Date> copyDate(const char* text);

// One value from the command line: "-date", "-string" and "-number" take the next argument, "-null" is the null
// value, a quoted argument loses its quotes. Advances the index past what it used.
QD_EXPORT Value copyRBTypeFromArg(int& index, int count, const char* const* arguments);

}  // namespace quodra
