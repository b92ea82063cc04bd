#include <quodra/Hollin/TWIdentity/AccountFunctions.h>
#include <quodra/Hollin/TWIdentity/ZorvelIDIdentity.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AccountsLog.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AuthenticationClient.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

// Says where it was made: the caller.
Error accountDoesNotExist(const char* function = __builtin_FUNCTION(), int line = __builtin_LINE()) {
  return _RBErrorCreateTWIdentityErrorWithInfo(static_cast<int>(IdentityErrorCode::AccountDoesNotExist),
                                               {.failureReason = "The requested account does not exist"}, function,
                                               __FILE__, line);
}

}  // namespace

bool _TWLinkUserToZorvelID() { return true; }

void _TWAddZorvelIDAccountUsingCompletionBlock(Text accountName, Text password, const Queue* queue,
                                               const std::function<void(const std::optional<Error>&)>& completion) {
  const bool accepted = _ZorvelIDAuthenticationAddZorvelIDWithBlock(accountName, password, nullptr, queue,
                                                                    [&](int64_t, int64_t, int64_t, const Error& error) {
                                                                      if (completion) completion(error);
                                                                    });
  if (!accepted && completion) completion(makeError(IdentityErrorCode::InvalidParameters));
}

bool _TWAddZorvelIDAccount(Text accountName, Text password) {
  std::optional<std::string> name = accountName ? std::optional<std::string>(*accountName) : std::nullopt;
  std::optional<std::string> secret = password ? std::optional<std::string>(*password) : std::nullopt;
  Queue::global().async([name = std::move(name), secret = std::move(secret)] {
    if (!_ZorvelIDAuthenticationAddZorvelID(name, secret, nullptr, nullptr)) {
      QD_LOG_ERROR(kAccountsLog, "_ZorvelIDAuthenticationAddZorvelID failed to link user account %{private}@\n", name);
    }
  });
  return true;
}

bool _TWRemoveZorvelIDAccount(Text accountName, ErrorOut error) {
  return _ZorvelIDAuthenticationForgetZorvelID(accountName, nullptr, error);
}

std::optional<Array> _TWCopyZorvelIDAccounts() { return _ZorvelIDAuthenticationCopyZorvelIDs(nullptr, nullptr); }

std::optional<Dictionary> _TWCopyAccountInfoForZorvelID(Text accountName, const Dictionary* options, ErrorOut error) {
  return _ZorvelIDAuthenticationCopyMyInfo(accountName, options, error);
}

std::optional<Dictionary> accountStatusFromStatuses(const Dictionary& status, std::string_view accountName) {
  const Dictionary* statuses = status[kAccountStatusesKey].dictionary();
  if (!statuses) return std::nullopt;
  // The system's rules, not the user's language: the service keys the statuses so.
  const Dictionary* account = (*statuses)[lowercased(accountName)].dictionary();
  if (!account) return std::nullopt;
  return *account;
}

std::optional<Dictionary> _TWCopyAccountStatusForZorvelID(Text accountName, ErrorOut error) {
  std::optional<Dictionary> status;
  std::optional<Dictionary> result;
  if (_ZorvelIDAuthenticationCopyStatus(Value(), &status, error) && status && accountName) {
    if ((*status)[kAccountStatusesKey].exists()) {
      result = accountStatusFromStatuses(*status, *accountName);
      if (!result && error) *error = accountDoesNotExist();
    }
  }
  if (!result && error && !*error) *error = accountDoesNotExist();
  return result;
}

std::optional<std::string> _TWCopyAccountIdentifierForZorvelIDCertificate(const std::optional<Certificate>& certificate,
                                                                          ErrorOut error) {
  return ZorvelIDIdentityAuthority::Authority()->copyAccountIdentifierForCertificate(certificate, error);
}

TWIdentity _TWCreateZorvelIDIdentityWithCertificate(const std::optional<Certificate>& certificate, Text accountName,
                                                    ErrorOut error) {
  const auto identifier = _TWCopyAccountIdentifierForZorvelIDCertificate(certificate, error);
  if (!identifier) return nullptr;
  return std::make_shared<ZorvelIDIdentity>(accountName, *identifier, ZorvelIDIdentityAuthority::Authority());
}

std::optional<SigningIdentity> _TWCopyQelIdentityForZorvelID(Text accountName, ErrorOut error) {
  return _ZorvelIDCopyQelIdentityForZorvelIDAccount(accountName, nullptr, error);
}

bool accountIdentifierMatches(std::string_view accountIdentifier, std::string_view encodedAccount) {
  const std::u16string identifier = toUTF16(lowercased(accountIdentifier));
  const std::u16string value = toUTF16(lowercased(encodedAccount));
  if (value.empty() || identifier.size() <= value.size()) return false;
  const size_t position = identifier.size() - value.size();
  return identifier.compare(position, value.size(), value) == 0 && identifier[position - 1] == u'.';
}

std::optional<std::string> _TWCopyZorvelIDAccountForZorvelIDCertificate(const std::optional<Certificate>& certificate,
                                                                        ErrorOut error) {
  const auto identifier = _TWCopyAccountIdentifierForZorvelIDCertificate(certificate, nullptr);
  if (!identifier) return std::nullopt;
  const auto accounts = _ZorvelIDAuthenticationCopyZorvelIDs(nullptr, error);
  if (!accounts) return std::nullopt;
  for (const Value& account : *accounts) {
    const std::string* name = account.string();
    if (!name) continue;
    const auto information = _ZorvelIDAuthenticationCopyCertificateInfo(*name, {}, {}, error);
    const std::string* encoded = information ? (*information)[kZorvelIDCertificateYRIDKey].string() : nullptr;
    if (encoded && accountIdentifierMatches(*identifier, *encoded)) return *name;
  }
  return std::nullopt;
}

std::optional<std::vector<SigningIdentity>> _TWCopyDefaultSharingQelIdentities(const IdentityAuthority* authority) {
  if (authority && authority != _TWGetZorvelIDIdentityAuthority().get()) return std::nullopt;
  const auto accounts = _ZorvelIDAuthenticationCopyZorvelIDs(nullptr, nullptr);
  std::vector<SigningIdentity> identities;
  if (accounts) {
    for (const Value& account : *accounts) {
      const std::string* name = account.string();
      if (!name) continue;
      if (auto identity = _ZorvelIDCopyQelIdentityForZorvelIDAccount(*name, nullptr, nullptr)) {
        identities.push_back(std::move(*identity));
      }
    }
  }
  if (identities.empty()) return std::nullopt;
  return identities;
}

}  // namespace quodra
