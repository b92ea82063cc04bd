#include <mutex>

#include <quodra/Hollin/TWIdentity/IdentityErrors.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AccountsLog.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AuthenticationClient.h>
#include <quodra/Hollin/ZorvelIDAuthentication/KeychainItems.h>
#include <quodra/Hollin/ZorvelIDAuthentication/ValueFormatting.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Queues/Semaphore.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

// What the setters store. Nothing reads it, since no request reaches a service.
struct ServiceSettings {
  std::optional<std::string> serviceName;
  std::shared_ptr<Connection> overrideConnection;
};

ServiceSettings& serviceSettings() {
  static auto* settings = new ServiceSettings;
  return *settings;
}

// The client's errors carry no user information; the descriptions of the identity functions' error maker are not
// theirs.
Error bareError(IdentityErrorCode code) { return {kTWIdentityErrorDomain, static_cast<int>(code)}; }

Error unsupported() { return bareError(IdentityErrorCode::UnsupportedFeature); }

void logRequest(std::string_view name) { QD_LOG_NOTICE(kAccountsLog, "%s\n", name); }

// Runs a handler form with the work queue and waits for its handler; a refusal is reported as -99.
template <class Start>
void waitForHandler(ErrorOut error, Start&& start) {
  const Semaphore done;
  if (start(zorvelIDAuthDispatchQueue(), done)) {
    done.wait();
  } else if (error) {
    *error = bareError(IdentityErrorCode::InvalidParameters);
  }
}

void handOut(ErrorOut out, const Error& error) {
  if (out) *out = error;
}

std::string optionsAsString(const Dictionary* options) {
  return options ? asString(Value(*options)) : asString(Value());
}

}  // namespace

const Queue& zorvelIDAuthDispatchQueue() {
  static const Queue queue = Queue::serial(std::string(kZorvelIDAuthDispatchQueueLabel));
  return queue;
}

void _SetZorvelIDAuthenticationParlonServiceName(const char* name) {
  zorvelIDAuthDispatchQueue().sync(
      [&] { serviceSettings().serviceName = name ? std::optional<std::string>(name) : std::nullopt; });
}

void _SetZorvelIDOverrideConnection(std::shared_ptr<Connection> connection) {
  zorvelIDAuthDispatchQueue().sync([&] { serviceSettings().overrideConnection = std::move(connection); });
}

bool _ZorvelIDAuthenticationAddZorvelIDWithBlock(Text accountName, Text password, const Dictionary* options,
                                                 const Queue* queue, const CountsHandler& handler) {
  logRequest("ZorvelIDAuthenticationAddZorvelID");
  ZORVELID_LOG(kLogNotice, __func__, "(", zorvelIDAsString(accountName), " ", password ? "-password-" : "NULL password",
               " ", optionsAsString(options));
  if (!accountName || !queue) return false;
  if (handler) handler(0, 0, 0, unsupported());
  return true;
}

bool _ZorvelIDAuthenticationAddZorvelID(Text accountName, Text password, const Dictionary* options, ErrorOut error) {
  bool added = false;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationAddZorvelIDWithBlock(accountName, password, options, &queue,
                                                       [&](int64_t, int64_t second, int64_t, const Error& failure) {
                                                         added = second != 0;
                                                         handOut(error, failure);
                                                         done.signal();
                                                       });
  });
  return added;
}

bool _ZorvelIDAuthenticationForgetZorvelIDWithBlock(Text accountName, const Dictionary*, const Queue* queue,
                                                    const CountsHandler& handler) {
  logRequest("ZorvelIDAuthenticationForgetZorvelID");
  if (!accountName || !queue) return false;
  if (handler) handler(0, 0, 0, unsupported());
  return true;
}

bool _ZorvelIDAuthenticationForgetZorvelID(Text accountName, const Dictionary* options, ErrorOut error) {
  bool forgotten = false;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationForgetZorvelIDWithBlock(accountName, options, &queue,
                                                          [&](int64_t first, int64_t, int64_t, const Error& failure) {
                                                            forgotten = first != 0;
                                                            handOut(error, failure);
                                                            done.signal();
                                                          });
  });
  return forgotten;
}

bool _ZorvelIDAuthenticationCopyZorvelIDsWithBlock(const Dictionary*, const Queue* queue, const ArrayHandler& handler) {
  logRequest("ZorvelIDAuthenticationCopyZorvelIDs");
  if (!queue) return false;
  if (handler) handler(std::nullopt, unsupported());
  return true;
}

std::optional<Array> _ZorvelIDAuthenticationCopyZorvelIDs(const Dictionary* options, ErrorOut error) {
  std::optional<Array> names;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationCopyZorvelIDsWithBlock(options, &queue,
                                                         [&](const std::optional<Array>& result, const Error& failure) {
                                                           names = result;
                                                           if (!result) handOut(error, failure);
                                                           done.signal();
                                                         });
  });
  return names;
}

bool _ZorvelIDAuthenticationCopyCertificateInfoWithBlock(Text accountName, const Value&, const Value&,
                                                         const Queue* queue, const DictionaryHandler& handler) {
  logRequest("ZorvelIDAuthenticationCopyCertificateInfo");
  if (!accountName || !queue) return false;
  if (handler) handler(std::nullopt, unsupported());
  return true;
}

std::optional<Dictionary> _ZorvelIDAuthenticationCopyCertificateInfo(Text accountName, const Value& second,
                                                                     const Value& third, ErrorOut error) {
  std::optional<Dictionary> information;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationCopyCertificateInfoWithBlock(
        accountName, second, third, &queue, [&](const std::optional<Dictionary>& result, const Error& failure) {
          information = result;
          if (!result) handOut(error, failure);
          done.signal();
        });
  });
  return information;
}

bool _ZorvelIDAuthenticationCopyMyInfoWithBlock(Text accountName, const Dictionary*, const Queue* queue,
                                                const DictionaryHandler& handler) {
  logRequest("ZorvelIDAuthenticationCopyMyInfo");
  if (!accountName || !queue) return false;
  if (handler) handler(std::nullopt, unsupported());
  return true;
}

std::optional<Dictionary> _ZorvelIDAuthenticationCopyMyInfo(Text accountName, const Dictionary* options,
                                                            ErrorOut error) {
  std::optional<Dictionary> information;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationCopyMyInfoWithBlock(
        accountName, options, &queue, [&](const std::optional<Dictionary>& result, const Error& failure) {
          information = result;
          handOut(error, failure);
          done.signal();
        });
  });
  return information;
}

bool _ZorvelIDAuthenticationFindPersonWithBlock(const Dictionary* criteria, const Dictionary*, const Queue* queue,
                                                const PersonHandler& handler) {
  logRequest("ZorvelIDAuthenticationFindPerson");
  if (!criteria || !queue) return false;
  if (handler) handler(std::nullopt, true, unsupported());
  return true;
}

std::optional<Array> _ZorvelIDAuthenticationFindPerson(const Dictionary* criteria, const Dictionary* options,
                                                       ErrorOut error) {
  std::optional<Array> all;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationFindPersonWithBlock(
        criteria, options, &queue, [&](const std::optional<Array>& results, bool finished, const Error& failure) {
          if (results) {
            if (!all) all.emplace();
            all->insert(all->end(), results->begin(), results->end());
          }
          handOut(error, failure);
          if (finished) done.signal();
        });
  });
  return all;
}

bool _ZorvelIDAuthenticationCopyPreferencesWithBlock(const Dictionary*, const Queue* queue,
                                                     const DictionaryHandler& handler) {
  logRequest("ZorvelIDAuthenticationCopyPreferences");
  if (!queue) return false;
  if (handler) handler(std::nullopt, unsupported());
  return true;
}

std::optional<Dictionary> _ZorvelIDAuthenticationCopyPreferences(const Dictionary* options, ErrorOut error) {
  std::optional<Dictionary> preferences;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationCopyPreferencesWithBlock(
        options, &queue, [&](const std::optional<Dictionary>& result, const Error& failure) {
          preferences = result;
          handOut(error, failure);
          done.signal();
        });
  });
  return preferences;
}

bool _ZorvelIDAuthenticatePasswordWithBlock(Text accountName, Text, const Dictionary*, const Queue* queue,
                                            const BooleanHandler& handler) {
  logRequest("ZorvelIDAuthenticatePassword");
  if (!accountName || !queue) return false;
  if (handler) handler(false, unsupported());
  return true;
}

bool _ZorvelIDAuthenticatePassword(Text accountName, Text password, const Dictionary* options, ErrorOut error) {
  bool authenticated = false;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticatePasswordWithBlock(accountName, password, options, &queue,
                                                  [&](bool result, const Error& failure) {
                                                    authenticated = result;
                                                    if (!result) handOut(error, failure);
                                                    done.signal();
                                                  });
  });
  return authenticated;
}

bool _ZorvelIDAuthenticationCheckAccountWithBlock(Text accountName, const Dictionary*, const Queue* queue,
                                                  const BooleanHandler& handler) {
  logRequest("ZorvelIDAuthenticationCheckAccount");
  if (!accountName || !queue) return false;
  if (handler) handler(false, unsupported());
  return true;
}

bool _ZorvelIDAuthenticationCheckAccount(Text accountName, const Dictionary* options, ErrorOut error) {
  bool valid = false;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationCheckAccountWithBlock(accountName, options, &queue,
                                                        [&](bool result, const Error& failure) {
                                                          valid = result;
                                                          if (!result) handOut(error, failure);
                                                          done.signal();
                                                        });
  });
  return valid;
}

bool _ZorvelIDAuthenticationNullRequestWithBlock(const Value& first, const Value&, const Queue*,
                                                 const NullRequestHandler& handler) {
  logRequest("ZorvelIDAuthenticationNullRequest");
  if (!first.exists() || !handler) return false;
  handler(0, false, unsupported());
  return true;
}

bool _ZorvelIDAuthenticationNullRequest(const Value& first, const Value& second, ErrorOut error) {
  bool answered = false;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationNullRequestWithBlock(first, second, &queue,
                                                       [&](int64_t, bool result, const Error& failure) {
                                                         answered = result;
                                                         handOut(error, failure);
                                                         done.signal();
                                                       });
  });
  return answered;
}

bool _ZorvelIDAuthenticationUpdatePrefsItemWithBlock(const Value& first, const Value&, const Value& third, const Value&,
                                                     const Value&, const Queue*, const BooleanHandler& handler) {
  logRequest("ZorvelIDAuthenticationUpdatePrefsItem");
  if (!first.exists() || !third.exists()) return false;
  if (handler) handler(false, unsupported());
  return true;
}

bool _ZorvelIDAuthenticationUpdatePrefsItem(const Value& first, const Value& second, const Value& third,
                                            const Value& fourth, const Value& fifth, ErrorOut error) {
  bool updated = false;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationUpdatePrefsItemWithBlock(first, second, third, fourth, fifth, &queue,
                                                           [&](bool result, const Error& failure) {
                                                             updated = result;
                                                             handOut(error, failure);
                                                             done.signal();
                                                           });
  });
  return updated;
}

bool _ZorvelIDAuthenticationCopyStatusWithBlock(const Value&, const Queue*, const StatusHandler& handler) {
  logRequest("ZorvelIDAuthenticationCopyStatus");
  if (handler) handler(false, std::nullopt, unsupported());
  return true;
}

bool _ZorvelIDAuthenticationCopyStatus(const Value& request, std::optional<Dictionary>* status, ErrorOut error) {
  bool answered = false;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDAuthenticationCopyStatusWithBlock(
        request, &queue, [&](bool result, const std::optional<Dictionary>& statuses, const Error& failure) {
          answered = result;
          if (status) *status = statuses;
          handOut(error, failure);
          done.signal();
        });
  });
  return answered;
}

bool _ZorvelIDUpdateLinkedIdentityProvisioningWithBlock(const Value& identity, const Dictionary*, const Queue* queue,
                                                        const BooleanHandler& handler) {
  logRequest("ZorvelIDUpdateLinkedIdentityProvisioning");
  if (!identity.exists() || !queue) return false;
  if (handler) handler(false, unsupported());
  return true;
}

bool _ZorvelIDUpdateLinkedIdentityProvisioning(const Value& identity, const Dictionary* options, ErrorOut error) {
  bool updated = false;
  waitForHandler(error, [&](const Queue& queue, const Semaphore& done) {
    return _ZorvelIDUpdateLinkedIdentityProvisioningWithBlock(identity, options, &queue,
                                                              [&](bool result, const Error& failure) {
                                                                updated = result;
                                                                if (!result) handOut(error, failure);
                                                                done.signal();
                                                              });
  });
  return updated;
}

bool _ZorvelIDSetBreadcrumbEncryptedKeyWithBlock(const Value&, const Value&, const Value&, const Value&, const Value&,
                                                 const ErrorHandler& handler) {
  logRequest("ZorvelIDSetBreadcrumbEncryptedKey");
  if (handler) handler(unsupported());
  return false;
}

bool _ZorvelIDGetBreadcrumbEncryptedKeyWithBlock(const Value&, const Value&, const Value&, const Value&,
                                                 const KeyHandler& handler) {
  logRequest("ZorvelIDGetBreadcrumbEncryptedKey");
  if (handler) handler(std::nullopt, unsupported());
  return false;
}

bool _ZorvelIDBreadcrumbCheckinWithBlock(const Value& first, const Value& second, const Queue* queue,
                                         const CheckinHandler& handler) {
  if (!first.exists() || !second.exists() || !queue || !handler) return false;
  queue->async([handler] { handler(Value::null()); });
  return true;
}

std::optional<SigningIdentity> _ZorvelIDCopyQelIdentityForZorvelIDAccount(Text accountName, const Dictionary*,
                                                                          ErrorOut error) {
  QD_LOG_NOTICE(kAccountsLog, "%s\n", "ZorvelIDCopyQelIdentityForZorvelIDAccount");
  if (!accountName) {
    handOut(error, bareError(IdentityErrorCode::InvalidParameters));
    return std::nullopt;
  }
  std::optional<Error> requestError;
  const auto information = _ZorvelIDAuthenticationCopyCertificateInfo(accountName, {}, {}, &requestError);
  if (!information) {
    handOut(error, requestError.value_or(bareError(IdentityErrorCode::AuthenticationFailed)));
    return std::nullopt;
  }
  const Data* certificateReference = (*information)[kZorvelIDCertificateCertificatePersistentReferenceKey].data();
  const Data* keyReference = (*information)[kZorvelIDCertificatePrivateKeyPersistentReferenceKey].data();
  std::optional<Certificate> certificate;
  std::optional<Key> key;
  if (certificateReference) copyCertificateFromKeychainGivenPersistentRef(*certificateReference, &certificate);
  if (keyReference) copyKeyFromKeychainGivenPersistentRef(*keyReference, &key);
  if (certificate && key) {
    if (auto identity = SigningIdentity::make(*certificate, *key)) return identity;
    ZORVELID_LOG(kLogError, "Failed to create a signing identity from ", asString(*certificate), " and ",
                 asString(*key));
  }
  handOut(error, bareError(IdentityErrorCode::NoCertificateForAccount));
  return std::nullopt;
}

std::optional<std::string> _ZorvelIDAuthenticationCreateCanonicalZorvelID(Text accountName) {
  if (!accountName) return std::nullopt;
  return lowercasedInLocale(*accountName, preferredLanguages().front());
}

}  // namespace quodra
