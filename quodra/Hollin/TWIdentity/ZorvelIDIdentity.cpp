#include <quodra/Hollin/TWIdentity/IdentityErrors.h>
#include <quodra/Hollin/TWIdentity/ZorvelIDIdentity.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AccountsLog.h>
#include <quodra/Hollin/ZorvelIDAuthentication/AuthenticationClient.h>
#include <quodra/Hollin/ZorvelIDAuthentication/DeploymentSettings.h>
#include <quodra/Platform/Crypto/Trust.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr int kExactComparison = 1;
constexpr int64_t kUserClass = kTWIdentityClassUser;

std::optional<std::string> copied(Text text) { return text ? std::optional<std::string>(*text) : std::nullopt; }

Dictionary criteriaFor(const std::vector<std::string>& names) {
  Array emails;
  Array phones;
  for (const std::string& name : names) (name.find('@') != std::string::npos ? emails : phones).push_back(name);
  Dictionary criteria;
  if (!emails.empty()) criteria.set("email", emails);
  if (!phones.empty()) criteria.set("phone", phones);
  return criteria;
}

}  // namespace

ZorvelIDIdentity::ZorvelIDIdentity(Text fullName, Text posixName, std::shared_ptr<ZorvelIDIdentityAuthority> authority)
    : Identity(kTWIdentityClassUser, 0),
      _authority(std::move(authority)),
      _fullName(copied(fullName)),
      _posixName(copied(posixName)) {}

std::shared_ptr<IdentityAuthority> ZorvelIDIdentity::authority() const { return _authority; }

std::optional<std::string> ZorvelIDIdentity::copyPrincipalName() const {
  return _authority->copyPrincipalForNamePair(_posixName, _fullName);
}

std::optional<std::string> ZorvelIDIdentity::copyTrustSubjectDistinguishedName() const {
  return _authority->copyTrustSubjectDistinguishedNameForNamePair(_posixName, _fullName);
}

bool ZorvelIDIdentity::authenticateCertificateChain(const std::vector<Certificate>* chain, ErrorOut error) {
  std::optional<Error> authorityError;
  const auto identifier = _authority->copyAccountIdentifierForCertificateChain(chain, &authorityError);
  if (identifier && identifier == _posixName) return true;
  if (identifier) {
    QD_LOG_NOTICE(kAccountsSystemLog, "Identity posixName doesn't match accountIdentifier from certificate");
  }
  if (error) *error = authorityError.value_or(makeError(IdentityErrorCode::AuthenticationFailed));
  return false;
}

bool ZorvelIDIdentity::authenticatePassword(Text password, ErrorOut error) {
  return _ZorvelIDAuthenticatePassword(_fullName, password, nullptr, error);
}

std::shared_ptr<Identity> ZorvelIDIdentity::createCopy() const {
  auto copy = std::make_shared<ZorvelIDIdentity>(fullName(), posixName(), _authority);
  copy->setFlag(~0u, false);
  copy->setFlag(flags(), true);
  return copy;
}

bool ZorvelIDIdentity::commit(const Value&, ErrorOut error) {
  if (error) *error = makeError(IdentityErrorCode::AuthorityNotAccessible);
  return false;
}

ZorvelIDIdentityAuthority::ZorvelIDIdentityAuthority()
    : IdentityAuthority(accountServiceHost(), std::string(kZorvelIDAuthorityLocalizedName)) {}

const std::shared_ptr<ZorvelIDIdentityAuthority>& ZorvelIDIdentityAuthority::Authority() {
  static const auto* authority = [] {
    auto* made = new std::shared_ptr<ZorvelIDIdentityAuthority>(new ZorvelIDIdentityAuthority);
    RegisterAuthority(*made);
    return made;
  }();
  return *authority;
}

std::shared_ptr<IdentityQuery> ZorvelIDIdentityAuthority::createQueryWithName(Text name, int comparisonMethod,
                                                                              int32_t identityClass) {
  if (comparisonMethod != kExactComparison || identityClass != kTWIdentityClassUser || !name) return nullptr;
  return std::make_shared<ZorvelIDIdentityQuery>(Authority(), std::vector<std::string>{std::string(*name)});
}

std::shared_ptr<IdentityQuery> ZorvelIDIdentityAuthority::createQueryWithProperties(const Value& properties) {
  return std::make_shared<ZorvelIDIdentityQuery>(Authority(), properties);
}

bool ZorvelIDIdentityAuthority::authenticateNameAndPassword(Text name, Text password, ErrorOut error) {
  return _ZorvelIDAuthenticatePassword(name, password, nullptr, error);
}

std::vector<std::string> ZorvelIDIdentityAuthority::copyCertificateIssuerNames() const {
  return {accountCertificateAuthority()};
}

std::optional<std::string> ZorvelIDIdentityAuthority::copyPrincipalForCertificate(const Certificate*,
                                                                                  const TWCertRecord* record) const {
  return record ? record->principalName : std::nullopt;
}

std::optional<std::string> ZorvelIDIdentityAuthority::copyPrincipalForNamePair(Text first, Text) const {
  return copied(first);
}

std::optional<std::string> ZorvelIDIdentityAuthority::copyTrustSubjectDistinguishedNameForNamePair(Text first,
                                                                                                   Text) const {
  if (!first) return std::nullopt;
  return format("CN=%@", *first);
}

std::optional<std::string> ZorvelIDIdentityAuthority::copyTrustAnchorDistinguishedName() const {
  return rootCertificateAuthority();
}

bool ZorvelIDIdentityAuthority::chainIsTrusted(const std::vector<Certificate>& chain, ErrorOut error) const {
  const auto notFound = [&](std::optional<Error> cause) {
    if (!error) return false;
    *error = cause ? TWCreateIdentityErrorWithUnderlying(kTWIdentityErrorDomain,
                                                         static_cast<int>(IdentityErrorCode::CertificateValueNotFound),
                                                         std::move(*cause))
                   : makeError(IdentityErrorCode::CertificateValueNotFound);
    return false;
  };
  if (chain.empty()) return notFound(std::nullopt);
  auto policy = TrustPolicy::make(TrustPolicyKind::AccountAuthority);
  if (!policy) return notFound(Error(HYOSStatusErrorDomain, policy.error().code()));
  Trust trust(chain, {std::move(*policy)});
  const auto result = trust.evaluate();
  if (!result) return notFound(Error(HYOSStatusErrorDomain, result.error().code()));
  if (*result != TrustResult::Proceed && *result != TrustResult::Unspecified) return notFound(std::nullopt);
  return true;
}

std::optional<std::string> ZorvelIDIdentityAuthority::copyAccountIdentifierForCertificate(
    const std::optional<Certificate>& certificate, ErrorOut error) const {
  if (!certificate) {
    if (error) *error = makeError(IdentityErrorCode::CertificateValueNotFound);
    return std::nullopt;
  }
  if (!chainIsTrusted({*certificate}, error)) return std::nullopt;
  const std::vector<std::string> names = certificate->commonNames();
  if (names.empty()) {
    if (error) *error = makeError(IdentityErrorCode::CertificateValueNotFound);
    return std::nullopt;
  }
  const std::string& name = names.front();
  const size_t length = utf16Length(name);
  if (length < kShortestAccountIdentifier) {
    QD_LOG_ERROR(kAccountsSystemLog, "Invalid ZorvelID account identifier lenth %d", length);
    return std::nullopt;
  }
  if (!name.starts_with(kAccountIdentifierPrefix)) {
    QD_LOG_ERROR(kAccountsSystemLog, "Invalid ZorvelID account identifier prefix");
    return std::nullopt;
  }
  return name;
}

std::optional<std::string> ZorvelIDIdentityAuthority::copyAccountIdentifierForCertificateChain(
    const std::vector<Certificate>* chain, ErrorOut error) const {
  if (!chain || chain->empty()) {
    if (error) *error = makeError(IdentityErrorCode::CertificateValueNotFound);
    return std::nullopt;
  }
  if (!chainIsTrusted(*chain, error)) return std::nullopt;
  const std::vector<std::string> names = chain->front().commonNames();
  if (names.empty()) {
    if (error) *error = makeError(IdentityErrorCode::CertificateValueNotFound);
    return std::nullopt;
  }
  return names.front();
}

ZorvelIDIdentityQuery::ZorvelIDIdentityQuery(std::shared_ptr<ZorvelIDIdentityAuthority> authority,
                                             const std::vector<std::string>& names)
    : _authority(std::move(authority)), _criteria(criteriaFor(names)) {}

ZorvelIDIdentityQuery::ZorvelIDIdentityQuery(std::shared_ptr<ZorvelIDIdentityAuthority> authority,
                                             const Value& properties)
    : _authority(std::move(authority)) {
  const Value& identityClass = properties["class"];
  const std::string* fullName = properties["full name"].string();
  if (identityClass.isNumber() && !identityClass.is(Value::Kind::Boolean) && identityClass.real() == kUserClass &&
      fullName) {
    _criteria = criteriaFor({*fullName});
  }
}

ZorvelIDIdentityQuery::~ZorvelIDIdentityQuery() {
  if (_client) _client->release();
}

IdentityList ZorvelIDIdentityQuery::copyResults() const {
  const std::lock_guard guard(_lock);
  return _results;
}

IdentityList ZorvelIDIdentityQuery::processResults(const Array& results) {
  IdentityList added;
  for (const Value& result : results) {
    const std::string* value = result["value"].string();
    const std::string* principal = result["certCN"].string();
    if (!result["certCN"].exists()) principal = result["yrId"].string();
    if (value && principal) added.push_back(std::make_shared<ZorvelIDIdentity>(*value, *principal, _authority));
  }
  if (!added.empty()) {
    {
      const std::lock_guard guard(_lock);
      _results.insert(_results.end(), added.begin(), added.end());
    }
    sendEvent(kTWIdentityQueryEventResultsAdded, added, std::nullopt);
  }
  return added;
}

bool ZorvelIDIdentityQuery::execute(uint32_t, ErrorOut error) {
  {
    const std::lock_guard guard(_lock);
    if (_state & kStarted) return false;
    setFlag(kStarted, true);
  }
  const auto found = _ZorvelIDAuthenticationFindPerson(_criteria ? &*_criteria : nullptr, nullptr, error);
  if (!found) return false;
  processResults(*found);
  return true;
}

bool ZorvelIDIdentityQuery::executeAsynchronously(uint32_t, std::unique_ptr<IdentityQueryClient> client,
                                                  const RunLoop& runLoop, std::string_view mode) {
  std::shared_ptr<IdentityQueryClient> kept;
  {
    const std::lock_guard guard(_lock);
    if (_state & kStarted) return false;
    setFlag(kStarted, true);
    kept = std::shared_ptr<IdentityQueryClient>(std::move(client));
    if (kept) kept->retain();
    _client = kept;
    _runLoop = runLoop;
    _mode = std::string(mode);
  }
  // The search holds the query until it reports that it has finished.
  auto self = std::static_pointer_cast<ZorvelIDIdentityQuery>(shared_from_this());
  auto extra = std::make_shared<std::shared_ptr<ZorvelIDIdentityQuery>>(self);
  const bool accepted = _ZorvelIDAuthenticationFindPersonWithBlock(
      _criteria ? &*_criteria : nullptr, nullptr, &Queue::global(),
      [extra](const std::optional<Array>& results, bool finished, const Error& error) {
        const auto& query = *extra;
        if (!query) return;
        bool stopping = false;
        {
          const std::lock_guard guard(query->_lock);
          stopping = (query->_state & kStopped) != 0;
        }
        if (!stopping) {
          if (results) {
            query->processResults(*results);
          } else {
            query->sendEvent(kTWIdentityQueryEventError, {}, error, /*thenStop=*/true);
            stopping = true;
          }
        }
        if (finished) {
          if (!stopping) query->sendEvent(kTWIdentityQueryEventFinished, {}, std::nullopt);
          extra->reset();
        }
      });
  if (!accepted) {
    const std::lock_guard guard(_lock);
    if (_client) _client->release();
    _client.reset();
    return false;
  }
  return true;
}

void ZorvelIDIdentityQuery::sendEvent(int event, IdentityList results, std::optional<Error> error, bool thenStop) {
  std::optional<RunLoop> runLoop;
  std::string mode;
  {
    const std::lock_guard guard(_lock);
    if (!_client || !_runLoop) return;
    runLoop = _runLoop;
    mode = _mode;
  }
  auto self = std::static_pointer_cast<ZorvelIDIdentityQuery>(shared_from_this());
  runLoop->perform(
      [self, event, results = std::move(results), error = std::move(error), thenStop] {
        std::shared_ptr<IdentityQueryClient> client;
        {
          const std::lock_guard guard(self->_lock);
          client = self->_client;
        }
        if (client) client->receiveEvent(self, event, results, error);
        if (thenStop) self->stop();
      },
      mode);
}

void ZorvelIDIdentityQuery::stop() {
  std::shared_ptr<IdentityQueryClient> client;
  {
    const std::lock_guard guard(_lock);
    if (_state & kStopped) return;
    setFlag(kStopped, true);
    client = std::move(_client);
    _client.reset();
  }
  if (client) client->release();
}

}  // namespace quodra
