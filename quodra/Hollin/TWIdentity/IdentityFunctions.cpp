#include <mutex>
#include <set>

#include <quodra/Hollin/TWIdentity/IdentityFunctions.h>
#include <quodra/Hollin/TWIdentity/ZorvelIDIdentity.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra {

uint32_t TWIdentityAuthorityGetTypeID() { return IdentityAuthority::Class().typeID; }

std::optional<std::string> TWIdentityAuthorityCopyLocalizedName(const IdentityAuthority& authority) {
  return authority.copyLocalizedName();
}

void _TWIdentityInitOnce() { ZorvelIDIdentityAuthority::Authority(); }

const TWIdentityAuthority& _TWGetZorvelIDIdentityAuthority() {
  static const auto* authority = [] {
    _TWIdentityInitOnce();
    return new TWIdentityAuthority(ZorvelIDIdentityAuthority::Authority());
  }();
  return *authority;
}

TWIdentity _TWIdentityAuthorityCopyIdentityWithName(IdentityAuthority& authority, Text name, int32_t identityClass) {
  TWIdentity identity;
  if (!authority.copyIdentityWithName(name, identityClass, &identity, nullptr)) return nullptr;
  return identity;
}

bool _TWIdentityAuthorityAuthenticateNameAndPassword(IdentityAuthority& authority, Text name, Text password,
                                                     ErrorOut error) {
  return authority.authenticateNameAndPassword(name, password, error);
}

uint32_t TWIdentityGetTypeID() { return Identity::Class().typeID; }

TWIdentity TWIdentityCreate(int32_t identityClass, Text fullName, Text posixName, uint32_t flags,
                            IdentityAuthority& authority) {
  return authority.createIdentity(identityClass, fullName, posixName, flags);
}

TWIdentity TWIdentityCreateCopy(const Identity& identity) { return identity.createCopy(); }
std::optional<UUID> TWIdentityGetUUID(const Identity& identity) { return identity.uuid(); }
std::optional<std::string> TWIdentityGetFullName(const Identity& identity) { return identity.fullName(); }
std::optional<std::string> TWIdentityGetPosixName(const Identity& identity) { return identity.posixName(); }
int32_t TWIdentityGetClass(const Identity& identity) { return identity.identityClass(); }
TWIdentityAuthority TWIdentityGetAuthority(const Identity& identity) { return identity.authority(); }
bool TWIdentityIsEnabled(const Identity& identity) { return identity.flags() & kTWIdentityFlagEnabled; }
bool TWIdentityIsHidden(const Identity& identity) { return identity.flags() & kTWIdentityFlagHidden; }
bool _TWIdentityIsLoginUser(const Identity& identity) { return identity.flags() & kTWIdentityFlagLoginUser; }
bool TWIdentityIsCommitting(const Identity& identity) { return identity.flags() & kTWIdentityFlagCommitting; }
int TWIdentityGetPosixID(const Identity& identity) { return identity.posixID(); }
std::optional<std::string> TWIdentityGetEmailAddress(const Identity& identity) { return identity.emailAddress(); }
std::optional<URL> TWIdentityGetImageURL(const Identity& identity) { return identity.imageURL(); }
std::optional<Data> TWIdentityGetImageData(const Identity& identity) { return identity.imageData(); }
std::optional<std::string> TWIdentityGetImageDataType(const Identity& identity) { return identity.imageDataType(); }
std::optional<Array> TWIdentityGetAliases(const Identity& identity) { return identity.aliases(); }

bool TWIdentityIsMemberOfGroup(const Identity& identity, const Identity& group) {
  return identity.isMemberOfGroup(group);
}

std::optional<Bytes> TWIdentityCreatePersistentReference(const Identity& identity) {
  return identity.createReferenceData();
}

std::optional<URL> _TWIdentityGetLoginShellURL(const Identity& identity) { return identity.loginShellURL(); }
std::optional<URL> _TWIdentityGetHomeDirectoryURL(const Identity& identity) { return identity.homeDirectoryURL(); }

bool _TWIdentityAuthenticateUsingCertificateChain(Identity& identity, const std::vector<Certificate>* chain,
                                                  ErrorOut error) {
  return identity.authenticateCertificateChain(chain, error);
}

bool _TWIdentityAuthenticateUsingCertificate(Identity& identity, const std::optional<Certificate>& certificate,
                                             ErrorOut error) {
  if (!certificate) return identity.authenticateCertificateChain(nullptr, error);
  const std::vector<Certificate> chain{*certificate};
  return identity.authenticateCertificateChain(&chain, error);
}

bool _TWIdentityAuthenticateUsingPassword(Identity& identity, Text password, ErrorOut error) {
  return identity.authenticatePassword(password, error);
}

bool TWIdentityAuthenticateUsingPassword(Identity& identity, Text password) {
  return identity.authenticatePassword(password, nullptr);
}

bool _TWIdentityAllowsPasswordResetWithAuthority(const Identity& identity, const IdentityAuthority& authority) {
  return identity.allowsPasswordResetWithAuthority(&authority);
}

void _TWIdentitySetAllowsPasswordResetWithAuthority(Identity& identity, const IdentityAuthority& authority,
                                                    bool allow) {
  identity.setAllowsPasswordResetWithAuthority(&authority, allow);
}

std::optional<Certificate> TWIdentityGetCertificate(const Identity& identity) { return identity.certificate(); }
void TWIdentitySetCertificate(Identity& identity, const std::optional<Certificate>& certificate) {
  identity.setCertificate(certificate);
}
TWIdentityQuery TWIdentityCreateGroupMembershipQuery(const Identity& identity) {
  return identity.createGroupMembershipQuery();
}
void TWIdentityDelete(Identity& identity) { identity.delete_(); }
void TWIdentitySetIsEnabled(Identity& identity, bool enabled) { identity.setIsEnabled(enabled); }
void TWIdentitySetFullName(Identity& identity, Text name) { identity.setFullName(name); }
void TWIdentitySetEmailAddress(Identity& identity, Text address) { identity.setEmailAddress(address); }
void TWIdentitySetImageURL(Identity& identity, const std::optional<URL>& url) { identity.setImageURL(url); }
void TWIdentitySetImageData(Identity& identity, const std::optional<Data>& data, Text type) {
  identity.setImageData(data, type);
}
void TWIdentityAddAlias(Identity& identity, Text alias) { identity.addAlias(alias, false); }
void TWIdentityRemoveAlias(Identity& identity, Text alias) { identity.removeAlias(alias); }
void TWIdentityAddMember(Identity& group, const Identity& member) { group.addGroupMember(member); }
void TWIdentityRemoveMember(Identity& group, const Identity& member) { group.removeGroupMember(member); }
void TWIdentitySetPassword(Identity& identity, Text password) { identity.setPassword(password); }
void _TWIdentityChangePassword(Identity& identity, Text old, Text replacement) {
  identity.changePassword(old, replacement);
}
void TWIdentityRemoveClient(Identity& identity) { identity.invalidateClient(); }

void _TWIdentityAddLinkedIdentityWithNameAndAuthority(Identity& identity, Text name,
                                                      const IdentityAuthority& authority) {
  identity.addLinkedIdentityWithNameAndAuthority(name, &authority);
}

void _TWIdentityRemoveLinkedIdentityWithNameAndAuthority(Identity& identity, Text name,
                                                         const IdentityAuthority& authority) {
  identity.removeLinkedIdentityWithNameAndAuthority(name, &authority);
}

void _TWIdentityRemoveLinkedIdentityWithAuthority(Identity& identity, const IdentityAuthority& authority) {
  identity.removeLinkedIdentityWithNameAndAuthority(std::nullopt, &authority);
}

std::vector<std::string> _TWIdentityCopyLinkedIdentityNamesWithAuthority(const Identity& identity,
                                                                         const IdentityAuthority& authority) {
  return identity.copyLinkedIdentityNamesWithAuthority(&authority);
}

std::optional<std::string> _TWIdentityGetLinkedIdentityNameWithAuthority(const Identity& identity,
                                                                         const IdentityAuthority& authority) {
  auto names = identity.copyLinkedIdentityNamesWithAuthority(&authority);
  if (names.empty()) return std::nullopt;
  return names.front();
}

std::vector<TWIdentityAuthority> _TWIdentityCopyLinkedIdentityAuthorities(const Identity& identity) {
  return identity.copyLinkedIdentityAuthorities();
}

bool _TWIdentityUpdateLinkedIdentityProvisioning(const Identity&, ErrorOut error) {
  if (error) *error = makeError(IdentityErrorCode::NotSupported);
  return false;
}

uint32_t TWIdentityQueryGetTypeID() { return IdentityQuery::Class().typeID; }

TWIdentityQuery TWIdentityQueryCreate(int32_t identityClass, IdentityAuthority& authority) {
  return authority.createQueryWithClass(identityClass);
}

TWIdentityQuery TWIdentityQueryCreateForName(Text name, int comparisonMethod, int32_t identityClass,
                                             IdentityAuthority& authority) {
  return authority.createQueryWithName(name, comparisonMethod, identityClass);
}

TWIdentityQuery TWIdentityQueryCreateForUUID(const UUID& uuid, IdentityAuthority& authority) {
  return authority.createQueryWithUUID(uuid);
}

TWIdentityQuery TWIdentityQueryCreateForPosixID(int posixID, int32_t identityClass, IdentityAuthority& authority) {
  return authority.createQueryWithPosixID(posixID, identityClass);
}

TWIdentityQuery TWIdentityQueryCreateForPersistentReference(ByteView reference) {
  static std::once_flag once;
  std::call_once(once, _TWIdentityInitOnce);
  auto root = readPropertyList(reference);
  if (!root || !root->dictionary()) return nullptr;
  const std::string* identifier = (*root)["authority"].string();
  if (!identifier) return nullptr;
  const auto authority = IdentityAuthority::IdentityAuthorityWithIdentifier(*identifier);
  if (!authority) return nullptr;
  return authority->createQueryWithProperties(*root);
}

IdentityList TWIdentityQueryCopyResults(const IdentityQuery& query) { return query.copyResults(); }

bool TWIdentityQueryExecute(IdentityQuery& query, uint32_t flags, ErrorOut error) {
  return query.execute(flags, error);
}

void TWIdentityQueryClient::retain() {
  if (_record.retain) _record.context = _record.retain(_record.context);
}

void TWIdentityQueryClient::release() {
  if (_record.release) _record.release(_record.context);
}

void TWIdentityQueryClient::receiveEvent(const TWIdentityQuery& query, int event, const IdentityList& results,
                                         const std::optional<Error>& error) {
  if (_record.event) _record.event(query, event, results, error, _record.context);
}

bool TWIdentityQueryExecuteAsynchronously(IdentityQuery& query, uint32_t flags,
                                          const TWIdentityQueryClientRecord& client, const RunLoop& runLoop,
                                          std::string_view mode) {
  return query.executeAsynchronously(flags, std::make_unique<TWIdentityQueryClient>(client), runLoop, mode);
}

void TWIdentityQueryStop(IdentityQuery& query) { query.stop(); }

std::shared_ptr<const std::string> TWCopyUniquedString(std::string_view text) {
  struct Less {
    using is_transparent = void;
    bool operator()(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) const {
      return *a < *b;
    }
    bool operator()(const std::shared_ptr<const std::string>& a, std::string_view b) const { return *a < b; }
    bool operator()(std::string_view a, const std::shared_ptr<const std::string>& b) const { return a < *b; }
  };
  static std::mutex lock;
  static auto* strings = new std::set<std::shared_ptr<const std::string>, Less>;
  const std::lock_guard guard(lock);
  if (const auto found = strings->find(text); found != strings->end()) return *found;
  return *strings->insert(std::make_shared<const std::string>(text)).first;
}

}  // namespace quodra
