// The account functions: adding, removing and listing the maker's accounts on the device, their information and
// status, and the identities that go with an account certificate. Every path that needs the account service ends with
// its error -114. Any thread.
#pragma once

#include <functional>

#include <quodra/Hollin/TWIdentity/IdentityFunctions.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Queue.h>

namespace quodra {

inline constexpr std::string_view _kTWZorvelIDAccountConfigurationChangeNotification =
    "TWZorvelIDAccountConfigurationChangeNotification";
inline constexpr std::string_view _kTWZorvelIDAccountZorvelID = "ZorvelID";
inline constexpr std::string_view _kTWZorvelIDAccountFirstName = "FirstName";
inline constexpr std::string_view _kTWZorvelIDAccountLastName = "LastName";
inline constexpr std::string_view _kTWZorvelIDAccountVerifiedEmailAddresses = "ValidatedEmail";
inline constexpr std::string_view _kTWZorvelIDAccountVerifiedPhoneNumbers = "ValidatedPhones";
inline constexpr std::string_view _kTWZorvelIDAccountAllEmailAddresses = "AllEmails";
inline constexpr std::string_view _kTWZorvelIDAccountCertificateExpirationDate = "CertificateExpiration";
inline constexpr std::string_view _kTWZorvelIDAccountCertificateSerialNumber = "SerialNumber";
inline constexpr std::string_view _kTWZorvelIDOptionSkipServerCheck = "SkipValidation";
inline constexpr std::string_view _kTWZorvelIDOptionForceServerCheck = "ForceValidation";
inline constexpr std::string_view _kTWZorvelIDOptionDeferServerCheck = "DeferValidation";
inline constexpr std::string_view _kTWZorvelIDAccountStatusValidationDateKey = "ValidationDate";
inline constexpr std::string_view _kTWZorvelIDAccountStatusAccountStateKey = "AccountState";
inline constexpr std::string_view _kTWZorvelIDAccountStatusRequiresUserActionKey = "AccountRequiresUserAction";
inline constexpr std::string_view _kTWZorvelIDAccountStatusNextActionTimeKey = "NextActionTime";
inline constexpr std::string_view _kTWZorvelIDAccountStateUnknown = "Unknown";
inline constexpr std::string_view _kTWZorvelIDAccountStateCertificateOK = "CertificateOK";
inline constexpr std::string_view _kTWZorvelIDAccountStateCertificateAssumedOK = "CertificateAssumedOK";
inline constexpr std::string_view _kTWZorvelIDAccountStateCertificatePending = "CertificatePending";
inline constexpr std::string_view _kTWZorvelIDAccountStateCertificateShouldBeRenewed = "CertificateShouldBeRenewed";
inline constexpr std::string_view _kTWZorvelIDAccountStateCertificateMustBeRenewed = "CertificateMustBeRenewed";
inline constexpr std::string_view _kTWZorvelIDAccountStateNoCertificate = "NoCertificate";
inline constexpr std::string_view _kTWZorvelIDAccountStateCertificateExpired = "CertificateExpired";
inline constexpr std::string_view _kTWZorvelIDAccountStateCertificateRevoked = "CertificateRevoked";
inline constexpr std::string_view _kTWZorvelIDAccountStatePasswordInvalid = "PasswordInvalid";
inline constexpr std::string_view _kTWZorvelIDAccountStatePasswordInaccessibleInKeychain =
    "PasswordInaccessibleInKeychain";
inline constexpr std::string_view _kTWZorvelIDAccountStateNoEncodedYRID = "NoEncodedYRID";

// Where the status request keeps the statuses of the accounts, by lower-cased account name.
inline constexpr std::string_view kAccountStatusesKey = "AccountStatuses";

QD_EXPORT bool _TWLinkUserToZorvelID();
// The completion gets the request's error, or -99 at once when the request refuses its arguments.
QD_EXPORT void _TWAddZorvelIDAccountUsingCompletionBlock(
    Text accountName, Text password, const Queue* queue,
    const std::function<void(const std::optional<Error>&)>& completion);
// True at once; the account is added in the background, and a failure only logged.
QD_EXPORT bool _TWAddZorvelIDAccount(Text accountName, Text password);
QD_EXPORT bool _TWRemoveZorvelIDAccount(Text accountName, ErrorOut error);
QD_EXPORT std::optional<Array> _TWCopyZorvelIDAccounts();
QD_EXPORT std::optional<Dictionary> _TWCopyAccountInfoForZorvelID(Text accountName, const Dictionary* options,
                                                                  ErrorOut error);
// A missing account is -115, "The requested account does not exist".
QD_EXPORT std::optional<Dictionary> _TWCopyAccountStatusForZorvelID(Text accountName, ErrorOut error);
// A user identity whose POSIX name is the certificate's account identifier.
QD_EXPORT TWIdentity _TWCreateZorvelIDIdentityWithCertificate(const std::optional<Certificate>& certificate,
                                                              Text accountName, ErrorOut error);
QD_EXPORT std::optional<std::string> _TWCopyAccountIdentifierForZorvelIDCertificate(
    const std::optional<Certificate>& certificate, ErrorOut error);
QD_EXPORT std::optional<SigningIdentity> _TWCopyQelIdentityForZorvelID(Text accountName, ErrorOut error);
QD_EXPORT std::optional<std::string> _TWCopyZorvelIDAccountForZorvelIDCertificate(
    const std::optional<Certificate>& certificate, ErrorOut error);
QD_EXPORT std::optional<std::vector<SigningIdentity>> _TWCopyDefaultSharingQelIdentities(
    const IdentityAuthority* authority);

// Whether the account identifier ends with "." and the account's value, in any case.
QD_EXPORT bool accountIdentifierMatches(std::string_view accountIdentifier, std::string_view encodedAccount);

// The status dictionary of one account from the status request's answer.
QD_EXPORT std::optional<Dictionary> accountStatusFromStatuses(const Dictionary& status, std::string_view accountName);

}  // namespace quodra
