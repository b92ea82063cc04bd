// The client of the account-authentication service. Each request has a form that takes a queue and a completion
// handler ("…WithBlock") and a synchronous form built on it that waits for the handler.
//
// This build has no account service: every accepted request calls its handler at once, on the calling thread, with the
// error -114 of the identity domain, and returns true. Refused arguments return false without calling the handler;
// the synchronous form then reports -99. Only the check-in request calls its handler on the queue given, and with no
// error. Any thread may call any of these.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Crypto/Certificates.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

class Connection;

inline constexpr std::string_view kZorvelIDEncodedYRIDCertificateType = "ZorvelIDEncodedYRIDCertificateType";
inline constexpr std::string_view kZorvelIDValidatedItemsRecordDataCertificateType =
    "ZorvelIDValidatedItemsRecordDataCertificateType";
inline constexpr std::string_view kZorvelIDAccountAddedOrRemovedNotificationKey =
    "TWZorvelIDAccountConfigurationAddedOrRemovedNotification";
inline constexpr std::string_view kZorvelIDAccountConfigurationChangeNotificationKey =
    "TWZorvelIDAccountConfigurationChangeNotification";
inline constexpr std::string_view kZorvelIDAccountsZorvelIDKey = "ZorvelID";
inline constexpr std::string_view kZorvelIDAccountYRIDKey = "encYrId";
inline constexpr std::string_view kZorvelIDAccountHashedPasswordKey = "HashedPassword";
inline constexpr std::string_view kZorvelIDAccountHashedPasswordKeychainReferenceKey = "HashedPasswordRef";
inline constexpr std::string_view kZorvelIDAccountFirstNameKey = "FirstName";
inline constexpr std::string_view kZorvelIDAccountLastNameKey = "LastName";
inline constexpr std::string_view kZorvelIDAccountPrimaryEmailKey = "PrimaryEmail";
inline constexpr std::string_view kZorvelIDAccountAllEmailAddressesKey = "EmailAddresess";
inline constexpr std::string_view kZorvelIDAccountValidatedEmailAddressesKey = "ValidatedEmail";
inline constexpr std::string_view kZorvelIDAccountCreationDateKey = "CreationDate";
inline constexpr std::string_view kZorvelIDAccountCertificateTokenKey = "CertificateToken";
inline constexpr std::string_view kZorvelIDAccountCertificateNextCertificateFetchDateKey = "NextCertificateFetchDate";
inline constexpr std::string_view kZorvelIDAccountCertificateNextCertificateFetchNextDeltaKey =
    "NextCertificateFetchDelta";
inline constexpr std::string_view kZorvelIDAccountLastConnectionAttemptToServerKey = "LastConnectAttempt";
inline constexpr std::string_view kZorvelIDAccountLastSuccessfulConnectionToServerKey = "LastSuccessfulConnect";
inline constexpr std::string_view kZorvelIDMyInfoCertificatesKey = "Certificates";
inline constexpr std::string_view kZorvelIDCertificateYRIDKey = "encYrId";
inline constexpr std::string_view kZorvelIDCertificateCertificatePersistentReferenceKey = "CertificateReference";
inline constexpr std::string_view kZorvelIDCertificatePrivateKeyKey = "PrivateKey";
inline constexpr std::string_view kZorvelIDCertificatePrivateKeyPersistentReferenceKey =
    "CertificatePrivateKeyReference";
inline constexpr std::string_view kZorvelIDCertificateStatusKey = "CertStatus";
inline constexpr std::string_view kZorvelIDCertificateStatusIssuedValue = "CERT_ISSUED";
inline constexpr std::string_view kZorvelIDCertificateStatusPendingValue = "SIGNIN_PENDING";
inline constexpr std::string_view kZorvelIDCertificateStatusDownloadedValue = "CERTIFICATE_DOWNLOADED";
inline constexpr std::string_view kZorvelIDCertificateStatusFailedValue = "FAILED";
inline constexpr std::string_view kZorvelIDCertificateTypeKey = "CertType";
inline constexpr std::string_view kZorvelIDCertificateTypeAuthenticationValue = "AUTH";
inline constexpr std::string_view kZorvelIDCertificateExpirationDateKey = "Expires";
inline constexpr std::string_view kZorvelIDCertificateSerialNumberKey = "SerialNumber";
inline constexpr std::string_view kZorvelIDCertificateNextRenewalAttemptDateKey = "NextRenewalAttempt";
inline constexpr std::string_view kZorvelIDCertificateCreationDateKey = "CreationDate";
inline constexpr std::string_view kZorvelIDCertificateModificationDateKey = "ModificationDate";
inline constexpr std::string_view kZorvelIDCertificateIntermediateCertificatePEMStringKey = "IntermediateCertificate";
inline constexpr std::string_view kZorvelIDCertificateIntermediateCertificatePersistentReferenceKey =
    "IntermediateCertificateReference";
inline constexpr std::string_view kZorvelIDDirtyKey = "Dirty";

inline constexpr std::string_view kZorvelIDAuthDispatchQueueLabel = "ZorvelIDAuthDispatchQueue";

using Text = std::optional<std::string_view>;
using ErrorOut = std::optional<Error>*;

// The serial queue that the synchronous forms hand to the handler forms.
QD_EXPORT const Queue& zorvelIDAuthDispatchQueue();

// Stored for a service that this build never reaches. They run on the work queue, which the caller must not be on.
QD_EXPORT void _SetZorvelIDAuthenticationParlonServiceName(const char* name);
QD_EXPORT void _SetZorvelIDOverrideConnection(std::shared_ptr<Connection> connection);

using CountsHandler = std::function<void(int64_t, int64_t, int64_t, const Error&)>;
using ArrayHandler = std::function<void(const std::optional<Array>&, const Error&)>;
using DictionaryHandler = std::function<void(const std::optional<Dictionary>&, const Error&)>;
using PersonHandler = std::function<void(const std::optional<Array>& results, bool finished, const Error&)>;
using BooleanHandler = std::function<void(bool, const Error&)>;
using NullRequestHandler = std::function<void(int64_t, bool, const Error&)>;
using StatusHandler = std::function<void(bool, const std::optional<Dictionary>&, const Error&)>;
using ErrorHandler = std::function<void(const Error&)>;
using KeyHandler = std::function<void(const std::optional<Data>&, const Error&)>;
using CheckinHandler = std::function<void(const Value&)>;

QD_EXPORT bool _ZorvelIDAuthenticationAddZorvelIDWithBlock(Text accountName, Text password, const Dictionary* options,
                                                           const Queue* queue, const CountsHandler& handler);
QD_EXPORT bool _ZorvelIDAuthenticationAddZorvelID(Text accountName, Text password, const Dictionary* options,
                                                  ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticationForgetZorvelIDWithBlock(Text accountName, const Dictionary* options,
                                                              const Queue* queue, const CountsHandler& handler);
QD_EXPORT bool _ZorvelIDAuthenticationForgetZorvelID(Text accountName, const Dictionary* options, ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticationCopyZorvelIDsWithBlock(const Dictionary* options, const Queue* queue,
                                                             const ArrayHandler& handler);
QD_EXPORT std::optional<Array> _ZorvelIDAuthenticationCopyZorvelIDs(const Dictionary* options, ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticationCopyCertificateInfoWithBlock(Text accountName, const Value& second,
                                                                   const Value& third, const Queue* queue,
                                                                   const DictionaryHandler& handler);
QD_EXPORT std::optional<Dictionary> _ZorvelIDAuthenticationCopyCertificateInfo(Text accountName, const Value& second,
                                                                               const Value& third, ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticationCopyMyInfoWithBlock(Text accountName, const Dictionary* options,
                                                          const Queue* queue, const DictionaryHandler& handler);
QD_EXPORT std::optional<Dictionary> _ZorvelIDAuthenticationCopyMyInfo(Text accountName, const Dictionary* options,
                                                                      ErrorOut error);

// The criteria map "email" and "phone" to arrays of names.
QD_EXPORT bool _ZorvelIDAuthenticationFindPersonWithBlock(const Dictionary* criteria, const Dictionary* options,
                                                          const Queue* queue, const PersonHandler& handler);
QD_EXPORT std::optional<Array> _ZorvelIDAuthenticationFindPerson(const Dictionary* criteria, const Dictionary* options,
                                                                 ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticationCopyPreferencesWithBlock(const Dictionary* options, const Queue* queue,
                                                               const DictionaryHandler& handler);
QD_EXPORT std::optional<Dictionary> _ZorvelIDAuthenticationCopyPreferences(const Dictionary* options, ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticatePasswordWithBlock(Text accountName, Text password, const Dictionary* options,
                                                      const Queue* queue, const BooleanHandler& handler);
QD_EXPORT bool _ZorvelIDAuthenticatePassword(Text accountName, Text password, const Dictionary* options,
                                             ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticationCheckAccountWithBlock(Text accountName, const Dictionary* options,
                                                            const Queue* queue, const BooleanHandler& handler);
QD_EXPORT bool _ZorvelIDAuthenticationCheckAccount(Text accountName, const Dictionary* options, ErrorOut error);

// Refuses a missing handler too.
QD_EXPORT bool _ZorvelIDAuthenticationNullRequestWithBlock(const Value& first, const Value& second, const Queue* queue,
                                                           const NullRequestHandler& handler);
QD_EXPORT bool _ZorvelIDAuthenticationNullRequest(const Value& first, const Value& second, ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticationUpdatePrefsItemWithBlock(const Value& first, const Value& second,
                                                               const Value& third, const Value& fourth,
                                                               const Value& fifth, const Queue* queue,
                                                               const BooleanHandler& handler);
QD_EXPORT bool _ZorvelIDAuthenticationUpdatePrefsItem(const Value& first, const Value& second, const Value& third,
                                                      const Value& fourth, const Value& fifth, ErrorOut error);

QD_EXPORT bool _ZorvelIDAuthenticationCopyStatusWithBlock(const Value& request, const Queue* queue,
                                                          const StatusHandler& handler);
QD_EXPORT bool _ZorvelIDAuthenticationCopyStatus(const Value& request, std::optional<Dictionary>* status,
                                                 ErrorOut error);

QD_EXPORT bool _ZorvelIDUpdateLinkedIdentityProvisioningWithBlock(const Value& identity, const Dictionary* options,
                                                                  const Queue* queue, const BooleanHandler& handler);
QD_EXPORT bool _ZorvelIDUpdateLinkedIdentityProvisioning(const Value& identity, const Dictionary* options,
                                                         ErrorOut error);

// Both answer false, also after calling the handler.
QD_EXPORT bool _ZorvelIDSetBreadcrumbEncryptedKeyWithBlock(const Value& first, const Value& second, const Value& third,
                                                           const Value& fourth, const Value& fifth,
                                                           const ErrorHandler& handler);
QD_EXPORT bool _ZorvelIDGetBreadcrumbEncryptedKeyWithBlock(const Value& first, const Value& second, const Value& third,
                                                           const Value& fourth, const KeyHandler& handler);

// Calls the handler later, on the queue given, with a null value.
QD_EXPORT bool _ZorvelIDBreadcrumbCheckinWithBlock(const Value& first, const Value& second, const Queue* queue,
                                                   const CheckinHandler& handler);

// The account's certificate with its private key, from the keychain references of its certificate information.
QD_EXPORT std::optional<SigningIdentity> _ZorvelIDCopyQelIdentityForZorvelIDAccount(Text accountName,
                                                                                    const Dictionary* options,
                                                                                    ErrorOut error);

// Lower-cased by the rules of the user's language.
QD_EXPORT std::optional<std::string> _ZorvelIDAuthenticationCreateCanonicalZorvelID(Text accountName);

}  // namespace quodra
