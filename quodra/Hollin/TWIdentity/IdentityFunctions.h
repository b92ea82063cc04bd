// The plain functions of the identity interface: each reaches an identity, authority or query and calls one of its
// operations. Threads as for the identity model.
#pragma once

#include <quodra/Hollin/TWIdentity/Identity.h>
#include <quodra/Hollin/TWIdentity/IdentityErrors.h>

namespace quodra {

// Identity flag bits.
inline constexpr uint32_t kTWIdentityFlagHidden = 1u << 0;
inline constexpr uint32_t kTWIdentityFlagLoginUser = 1u << 15;
inline constexpr uint32_t kTWIdentityFlagCommitting = 1u << 27;
inline constexpr uint32_t kTWIdentityFlagEnabled = 1u << 30;

// The handles of the interface: shared objects, never null where a function takes one by reference.
using TWIdentity = std::shared_ptr<Identity>;
using TWIdentityAuthority = std::shared_ptr<IdentityAuthority>;
using TWIdentityQuery = std::shared_ptr<IdentityQuery>;

uint32_t TWIdentityAuthorityGetTypeID();
std::optional<std::string> TWIdentityAuthorityCopyLocalizedName(const IdentityAuthority& authority);
// Makes, and so registers, the account authority.
void _TWIdentityInitOnce();
const TWIdentityAuthority& _TWGetZorvelIDIdentityAuthority();
TWIdentity _TWIdentityAuthorityCopyIdentityWithName(IdentityAuthority& authority, Text name, int32_t identityClass);
bool _TWIdentityAuthorityAuthenticateNameAndPassword(IdentityAuthority& authority, Text name, Text password,
                                                     ErrorOut error);

uint32_t TWIdentityGetTypeID();
TWIdentity TWIdentityCreate(int32_t identityClass, Text fullName, Text posixName, uint32_t flags,
                            IdentityAuthority& authority);
TWIdentity TWIdentityCreateCopy(const Identity& identity);
std::optional<UUID> TWIdentityGetUUID(const Identity& identity);
std::optional<std::string> TWIdentityGetFullName(const Identity& identity);
std::optional<std::string> TWIdentityGetPosixName(const Identity& identity);
int32_t TWIdentityGetClass(const Identity& identity);
TWIdentityAuthority TWIdentityGetAuthority(const Identity& identity);
bool TWIdentityIsEnabled(const Identity& identity);
bool TWIdentityIsHidden(const Identity& identity);
bool _TWIdentityIsLoginUser(const Identity& identity);
bool TWIdentityIsCommitting(const Identity& identity);
int TWIdentityGetPosixID(const Identity& identity);
std::optional<std::string> TWIdentityGetEmailAddress(const Identity& identity);
std::optional<URL> TWIdentityGetImageURL(const Identity& identity);
std::optional<Data> TWIdentityGetImageData(const Identity& identity);
std::optional<std::string> TWIdentityGetImageDataType(const Identity& identity);
std::optional<Array> TWIdentityGetAliases(const Identity& identity);
bool TWIdentityIsMemberOfGroup(const Identity& identity, const Identity& group);
std::optional<Bytes> TWIdentityCreatePersistentReference(const Identity& identity);
std::optional<URL> _TWIdentityGetLoginShellURL(const Identity& identity);
std::optional<URL> _TWIdentityGetHomeDirectoryURL(const Identity& identity);
bool _TWIdentityAuthenticateUsingCertificateChain(Identity& identity, const std::vector<Certificate>* chain,
                                                  ErrorOut error);
bool _TWIdentityAuthenticateUsingCertificate(Identity& identity, const std::optional<Certificate>& certificate,
                                             ErrorOut error);
bool _TWIdentityAuthenticateUsingPassword(Identity& identity, Text password, ErrorOut error);
bool TWIdentityAuthenticateUsingPassword(Identity& identity, Text password);
bool _TWIdentityAllowsPasswordResetWithAuthority(const Identity& identity, const IdentityAuthority& authority);
void _TWIdentitySetAllowsPasswordResetWithAuthority(Identity& identity, const IdentityAuthority& authority, bool allow);
std::optional<Certificate> TWIdentityGetCertificate(const Identity& identity);
void TWIdentitySetCertificate(Identity& identity, const std::optional<Certificate>& certificate);
TWIdentityQuery TWIdentityCreateGroupMembershipQuery(const Identity& identity);
void TWIdentityDelete(Identity& identity);
void TWIdentitySetIsEnabled(Identity& identity, bool enabled);
void TWIdentitySetFullName(Identity& identity, Text name);
void TWIdentitySetEmailAddress(Identity& identity, Text address);
void TWIdentitySetImageURL(Identity& identity, const std::optional<URL>& url);
void TWIdentitySetImageData(Identity& identity, const std::optional<Data>& data, Text type);
void TWIdentityAddAlias(Identity& identity, Text alias);
void TWIdentityRemoveAlias(Identity& identity, Text alias);
void TWIdentityAddMember(Identity& group, const Identity& member);
void TWIdentityRemoveMember(Identity& group, const Identity& member);
void TWIdentitySetPassword(Identity& identity, Text password);
void _TWIdentityChangePassword(Identity& identity, Text old, Text replacement);
void TWIdentityRemoveClient(Identity& identity);
void _TWIdentityAddLinkedIdentityWithNameAndAuthority(Identity& identity, Text name,
                                                      const IdentityAuthority& authority);
void _TWIdentityRemoveLinkedIdentityWithNameAndAuthority(Identity& identity, Text name,
                                                         const IdentityAuthority& authority);
void _TWIdentityRemoveLinkedIdentityWithAuthority(Identity& identity, const IdentityAuthority& authority);
std::vector<std::string> _TWIdentityCopyLinkedIdentityNamesWithAuthority(const Identity& identity,
                                                                         const IdentityAuthority& authority);
std::optional<std::string> _TWIdentityGetLinkedIdentityNameWithAuthority(const Identity& identity,
                                                                         const IdentityAuthority& authority);
std::vector<TWIdentityAuthority> _TWIdentityCopyLinkedIdentityAuthorities(const Identity& identity);
// Never reaches the identity: always false with -4.
bool _TWIdentityUpdateLinkedIdentityProvisioning(const Identity& identity, ErrorOut error);

uint32_t TWIdentityQueryGetTypeID();
TWIdentityQuery TWIdentityQueryCreate(int32_t identityClass, IdentityAuthority& authority);
TWIdentityQuery TWIdentityQueryCreateForName(Text name, int comparisonMethod, int32_t identityClass,
                                             IdentityAuthority& authority);
TWIdentityQuery TWIdentityQueryCreateForUUID(const UUID& uuid, IdentityAuthority& authority);
TWIdentityQuery TWIdentityQueryCreateForPosixID(int posixID, int32_t identityClass, IdentityAuthority& authority);
// A query for the identity that a persistent reference names, by its authority; none for an unknown authority.
TWIdentityQuery TWIdentityQueryCreateForPersistentReference(ByteView reference);
IdentityList TWIdentityQueryCopyResults(const IdentityQuery& query);
bool TWIdentityQueryExecute(IdentityQuery& query, uint32_t flags, ErrorOut error);

// A caller's callbacks for an asynchronous query; each may be null.
struct TWIdentityQueryClientRecord {
  intptr_t version;
  void* context;
  void* (*retain)(void* context);
  void (*release)(void* context);
  const char* (*copyDescription)(void* context);
  void (*event)(const TWIdentityQuery& query, int event, const IdentityList& identities,
                const std::optional<Error>& error, void* context);
};

class TWIdentityQueryClient final : public IdentityQueryClient {
 public:
  explicit TWIdentityQueryClient(const TWIdentityQueryClientRecord& record) : _record(record) {}
  void retain() override;
  void release() override;
  void receiveEvent(const TWIdentityQuery& query, int event, const IdentityList& results,
                    const std::optional<Error>& error) override;

 private:
  TWIdentityQueryClientRecord _record;
};

// Events arrive on the run loop, in the mode. False when the query has started before or cannot start.
bool TWIdentityQueryExecuteAsynchronously(IdentityQuery& query, uint32_t flags,
                                          const TWIdentityQueryClientRecord& client, const RunLoop& runLoop,
                                          std::string_view mode);
void TWIdentityQueryStop(IdentityQuery& query);

// Equal strings share one copy for the life of the process.
std::shared_ptr<const std::string> TWCopyUniquedString(std::string_view text);

}  // namespace quodra
