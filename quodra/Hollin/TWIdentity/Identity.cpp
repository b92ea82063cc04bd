#include <atomic>
#include <map>
#include <mutex>

#include <quodra/Hollin/TWIdentity/Identity.h>
#include <quodra/Hollin/TWIdentity/IdentityErrors.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Notifications/DistributedNotifications.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra {
namespace {

constexpr int kExactComparison = 1;

struct Registry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<IdentityAuthority>, std::less<>> byIdentifier;
  std::map<std::string, std::shared_ptr<IdentityAuthority>, std::less<>> byIssuerName;
};

Registry& registry() {
  static auto* shared = new Registry;
  return *shared;
}

size_t hashOf(const std::string& text) { return std::hash<std::string>{}(text); }

}  // namespace

RBClass RBClass::make(std::string_view name) {
  static std::atomic<uint32_t> nextTypeID{1};
  return {name, nextTypeID++};
}

const RBClass& Identity::Class() {
  static const RBClass record = RBClass::make("TWIdentity");
  return record;
}

const RBClass& IdentityAuthority::Class() {
  static const RBClass record = RBClass::make("TWIdentityAuthority");
  return record;
}

const RBClass& IdentityQuery::Class() {
  static const RBClass record = RBClass::make("TWIdentityQuery");
  return record;
}

bool Identity::equal(const RBObject& object) const {
  const auto* other = dynamic_cast<const Identity*>(&object);
  if (!other || other->identityClass() != identityClass()) return false;
  if (auto mine = uuid()) return mine == other->uuid();
  if (auto mine = posixName()) return mine == other->posixName();
  if (auto mine = fullName()) return mine == other->fullName();
  return false;
}

size_t Identity::hash() const {
  size_t value = static_cast<size_t>(identityClass());
  if (auto mine = uuid()) return value + mine->hash();
  if (auto mine = posixName()) return value + hashOf(*mine);
  if (auto mine = fullName()) return value + hashOf(*mine);
  return value;
}

std::optional<std::string> Identity::copyFormattingDesc(const Dictionary*) const { return fullName(); }

std::optional<std::string> Identity::copyDebugDesc() const {
  const auto id = uuid();
  return format(
      "<TWIdentity %p [%p]>{class = %ld, full name = \"%@\", posix name = \"%@\", flags = %lx, uuid = %@, posixID = "
      "%d}",
      static_cast<const void*>(this), static_cast<const void*>(&Class()), identityClass(), fullName(), posixName(),
      flags(), id ? id->description() : std::string("<null>"), posixID());
}

bool Identity::authenticateCertificateChain(const std::vector<Certificate>*, ErrorOut error) {
  if (error) *error = makeError(IdentityErrorCode::AuthenticationFailed);
  return false;
}

bool Identity::authenticatePassword(Text, ErrorOut error) {
  if (error) *error = makeError(IdentityErrorCode::AuthorityNotAccessible);
  return false;
}

std::optional<Bytes> Identity::createReferenceData() const {
  const auto owner = authority();
  if (!owner) return std::nullopt;
  Dictionary reference{{"authority", owner->identifier()}, {"class", identityClass()}};
  if (auto id = uuid()) {
    reference.set("uuid", id->string());
  } else {
    reference.set("name", posixName());
    reference.set("full name", fullName());
  }
  return writePropertyList(reference, PropertyListFormat::Binary).ok();
}

void Identity::postNotification(std::string_view name) { postDistributedNotification(name); }

std::optional<std::string> IdentityAuthority::copyFormattingDesc(const Dictionary*) const {
  return copyLocalizedName();
}

std::optional<std::string> IdentityAuthority::copyDebugDesc() const {
  return format("<TWIdentityAuthority %p [%p]>{localizedName = \"%@\"}", static_cast<const void*>(this),
                static_cast<const void*>(&Class()), _localizedName);
}

bool IdentityAuthority::authenticateNameAndPassword(Text, Text, ErrorOut error) {
  if (error) *error = makeError(IdentityErrorCode::AuthorityNotAccessible);
  return false;
}

bool IdentityAuthority::copyIdentityWithName(Text name, int32_t identityClass, std::shared_ptr<Identity>* identity,
                                             ErrorOut error) {
  const auto query = createQueryWithName(name, kExactComparison, identityClass);
  if (!query) {
    if (error) *error = makeError(IdentityErrorCode::AuthorityNotAccessible);
    return false;
  }
  if (!query->execute(2, error)) return false;
  const IdentityList results = query->copyResults();
  if (identity) *identity = results.empty() ? nullptr : results.front();
  return true;
}

Dictionary IdentityAuthority::createReferenceDictWithIdentityName(Text name) const {
  return {{"authority", _identifier}, {"name", name ? Value(*name) : Value()}};
}

void IdentityAuthority::RegisterAuthority(const std::shared_ptr<IdentityAuthority>& authority) {
  const std::vector<std::string> issuers = authority->copyCertificateIssuerNames();
  Registry& shared = registry();
  const std::lock_guard guard(shared.lock);
  shared.byIdentifier[authority->identifier()] = authority;
  for (const std::string& issuer : issuers) shared.byIssuerName.emplace(issuer, authority);
}

std::shared_ptr<IdentityAuthority> IdentityAuthority::IdentityAuthorityWithIdentifier(std::string_view identifier) {
  Registry& shared = registry();
  const std::lock_guard guard(shared.lock);
  const auto found = shared.byIdentifier.find(identifier);
  return found == shared.byIdentifier.end() ? nullptr : found->second;
}

std::shared_ptr<IdentityAuthority> IdentityAuthority::IdentityAuthorityForCertificate(const TWCertRecord& record) {
  if (!record.issuerName) return nullptr;
  Registry& shared = registry();
  const std::lock_guard guard(shared.lock);
  const auto found = shared.byIssuerName.find(*record.issuerName);
  return found == shared.byIssuerName.end() ? nullptr : found->second;
}

std::optional<std::string> IdentityQuery::copyDebugDesc() const {
  return format("<TWIdentityQuery %p [%p]>", static_cast<const void*>(this), static_cast<const void*>(&Class()));
}

}  // namespace quodra
