// The plain functions of the identity interface: each reaches an identity, authority or query and calls one of its
// operations. Threads as for the identity model.
#pragma once

#include <quodra/Hollin/TWIdentity/Identity.h>
#include <quodra/Hollin/TWIdentity/IdentityErrors.h>
#include <quodra/Platform/Core/Export.h>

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

QD_EXPORT uint32_t TWIdentityAuthorityGetTypeID();
QD_EXPORT std::optional<std::string> TWIdentityAuthorityCopyLocalizedName(const IdentityAuthority& authority);
// Makes, and so registers, the account authority.
QD_EXPORT void _TWIdentityInitOnce();
QD_EXPORT const TWIdentityAuthority& _TWGetZorvelIDIdentityAuthority();
QD_EXPORT TWIdentity _TWIdentityAuthorityCopyIdentityWithName(IdentityAuthority& authority, Text name,
                                                              int32_t identityClass);
QD_EXPORT bool _TWIdentityAuthorityAuthenticateNameAndPassword(IdentityAuthority& authority, Text name, Text password,
                                                               ErrorOut error);

QD_EXPORT uint32_t TWIdentityGetTypeID();
QD_EXPORT TWIdentity TWIdentityCreate(int32_t identityClass, Text fullName, Text posixName, uint32_t flags,
                                      IdentityAuthority& authority);
QD_EXPORT TWIdentity TWIdentityCreateCopy(const Identity& identity);
QD_EXPORT std::optional<UUID> TWIdentityGetUUID(const Identity& identity);
QD_EXPORT std::optional<std::string> TWIdentityGetFullName(const Identity& identity);
QD_EXPORT std::optional<std::string> TWIdentityGetPosixName(const Identity& identity);
QD_EXPORT int32_t TWIdentityGetClass(const Identity& identity);
QD_EXPORT TWIdentityAuthority TWIdentityGetAuthority(const Identity& identity);
QD_EXPORT bool TWIdentityIsEnabled(const Identity& identity);
QD_EXPORT bool TWIdentityIsHidden(const Identity& identity);
QD_EXPORT bool _TWIdentityIsLoginUser(const Identity& identity);
QD_EXPORT bool TWIdentityIsCommitting(const Identity& identity);
QD_EXPORT int TWIdentityGetPosixID(const Identity& identity);
QD_EXPORT std::optional<std::string> TWIdentityGetEmailAddress(const Identity& identity);
QD_EXPORT std::optional<URL> TWIdentityGetImageURL(const Identity& identity);
QD_EXPORT std::optional<Data> TWIdentityGetImageData(const Identity& identity);
QD_EXPORT std::optional<std::string> TWIdentityGetImageDataType(const Identity& identity);
QD_EXPORT std::optional<Array> TWIdentityGetAliases(const Identity& identity);
QD_EXPORT bool TWIdentityIsMemberOfGroup(const Identity& identity, const Identity& group);
QD_EXPORT std::optional<Bytes> TWIdentityCreatePersistentReference(const Identity& identity);
QD_EXPORT std::optional<URL> _TWIdentityGetLoginShellURL(const Identity& identity);
QD_EXPORT std::optional<URL> _TWIdentityGetHomeDirectoryURL(const Identity& identity);
QD_EXPORT bool _TWIdentityAuthenticateUsingCertificateChain(Identity& identity, const std::vector<Certificate>* chain,
                                                            ErrorOut error);
QD_EXPORT bool _TWIdentityAuthenticateUsingCertificate(Identity& identity,
                                                       const std::optional<Certificate>& certificate, ErrorOut error);
QD_EXPORT bool _TWIdentityAuthenticateUsingPassword(Identity& identity, Text password, ErrorOut error);
QD_EXPORT bool TWIdentityAuthenticateUsingPassword(Identity& identity, Text password);
QD_EXPORT bool _TWIdentityAllowsPasswordResetWithAuthority(const Identity& identity,
                                                           const IdentityAuthority& authority);
QD_EXPORT void _TWIdentitySetAllowsPasswordResetWithAuthority(Identity& identity, const IdentityAuthority& authority,
                                                              bool allow);
QD_EXPORT std::optional<Certificate> TWIdentityGetCertificate(const Identity& identity);
QD_EXPORT void TWIdentitySetCertificate(Identity& identity, const std::optional<Certificate>& certificate);
QD_EXPORT TWIdentityQuery TWIdentityCreateGroupMembershipQuery(const Identity& identity);
QD_EXPORT void TWIdentityDelete(Identity& identity);
QD_EXPORT void TWIdentitySetIsEnabled(Identity& identity, bool enabled);
QD_EXPORT void TWIdentitySetFullName(Identity& identity, Text name);
QD_EXPORT void TWIdentitySetEmailAddress(Identity& identity, Text address);
QD_EXPORT void TWIdentitySetImageURL(Identity& identity, const std::optional<URL>& url);
QD_EXPORT void TWIdentitySetImageData(Identity& identity, const std::optional<Data>& data, Text type);
QD_EXPORT void TWIdentityAddAlias(Identity& identity, Text alias);
QD_EXPORT void TWIdentityRemoveAlias(Identity& identity, Text alias);
QD_EXPORT void TWIdentityAddMember(Identity& group, const Identity& member);
QD_EXPORT void TWIdentityRemoveMember(Identity& group, const Identity& member);
QD_EXPORT void TWIdentitySetPassword(Identity& identity, Text password);
QD_EXPORT void _TWIdentityChangePassword(Identity& identity, Text old, Text replacement);
QD_EXPORT void TWIdentityRemoveClient(Identity& identity);
QD_EXPORT void _TWIdentityAddLinkedIdentityWithNameAndAuthority(Identity& identity, Text name,
                                                                const IdentityAuthority& authority);
QD_EXPORT void _TWIdentityRemoveLinkedIdentityWithNameAndAuthority(Identity& identity, Text name,
                                                                   const IdentityAuthority& authority);
QD_EXPORT void _TWIdentityRemoveLinkedIdentityWithAuthority(Identity& identity, const IdentityAuthority& authority);
QD_EXPORT std::vector<std::string> _TWIdentityCopyLinkedIdentityNamesWithAuthority(const Identity& identity,
                                                                                   const IdentityAuthority& authority);
QD_EXPORT std::optional<std::string> _TWIdentityGetLinkedIdentityNameWithAuthority(const Identity& identity,
                                                                                   const IdentityAuthority& authority);
QD_EXPORT std::vector<TWIdentityAuthority> _TWIdentityCopyLinkedIdentityAuthorities(const Identity& identity);
// Never reaches the identity: always false with -4.
QD_EXPORT bool _TWIdentityUpdateLinkedIdentityProvisioning(const Identity& identity, ErrorOut error);

QD_EXPORT uint32_t TWIdentityQueryGetTypeID();
QD_EXPORT TWIdentityQuery TWIdentityQueryCreate(int32_t identityClass, IdentityAuthority& authority);
QD_EXPORT TWIdentityQuery TWIdentityQueryCreateForName(Text name, int comparisonMethod, int32_t identityClass,
                                                       IdentityAuthority& authority);
QD_EXPORT TWIdentityQuery TWIdentityQueryCreateForUUID(const UUID& uuid, IdentityAuthority& authority);
QD_EXPORT TWIdentityQuery TWIdentityQueryCreateForPosixID(int posixID, int32_t identityClass,
                                                          IdentityAuthority& authority);
// A query for the identity that a persistent reference names, by its authority; none for an unknown authority.
QD_EXPORT TWIdentityQuery TWIdentityQueryCreateForPersistentReference(ByteView reference);
QD_EXPORT IdentityList TWIdentityQueryCopyResults(const IdentityQuery& query);
QD_EXPORT bool TWIdentityQueryExecute(IdentityQuery& query, uint32_t flags, ErrorOut error);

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

class QD_EXPORT TWIdentityQueryClient final : public IdentityQueryClient {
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
QD_EXPORT bool TWIdentityQueryExecuteAsynchronously(IdentityQuery& query, uint32_t flags,
                                                    const TWIdentityQueryClientRecord& client, const RunLoop& runLoop,
                                                    std::string_view mode);
QD_EXPORT void TWIdentityQueryStop(IdentityQuery& query);

// Equal strings share one copy for the life of the process.
QD_EXPORT std::shared_ptr<const std::string> TWCopyUniquedString(std::string_view text);

}  // namespace quodra
