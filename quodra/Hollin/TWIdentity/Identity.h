// The identity model: identities, the authorities that vouch for them, and queries for identities. Each kind is an
// abstract class whose operations have default answers; the maker's accounts are the one concrete family here.
//
// Objects are shared and not locked: one thread uses an identity or authority at a time. The registry of authorities
// and the class records are safe from any thread. A query's events arrive on the run loop its client names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Crypto/Certificates.h>
#include <quodra/Platform/Queues/RunLoop.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

class Identity;
class IdentityAuthority;
class IdentityQuery;

using Text = std::optional<std::string_view>;
using ErrorOut = std::optional<Error>*;
using IdentityList = std::vector<std::shared_ptr<Identity>>;

// One per class of object: its name and the type identifier that the process gave it when it was first used.
struct QD_EXPORT RBClass {
  std::string_view name;
  uint32_t typeID;

  static RBClass make(std::string_view name);
};

// The base of every object of the identity interface.
class RBObject : public std::enable_shared_from_this<RBObject> {
 public:
  virtual ~RBObject() = default;
  virtual const RBClass& rbClass() const = 0;

  // By default, only the same object is equal, and the hash is its address.
  virtual bool equal(const RBObject& other) const { return this == &other; }
  virtual size_t hash() const { return reinterpret_cast<uintptr_t>(this); }
  virtual std::optional<std::string> copyFormattingDesc(const Dictionary* /*options*/) const { return std::nullopt; }
  virtual std::optional<std::string> copyDebugDesc() const { return std::nullopt; }
};

enum IdentityClass : int32_t { kTWIdentityClassUser = 1, kTWIdentityClassGroup = 2 };

// The events of an asynchronous query.
enum IdentityQueryEvent : int {
  kTWIdentityQueryEventFinished = 1,
  kTWIdentityQueryEventResultsAdded = 2,
  kTWIdentityQueryEventError = 5
};

// Callbacks for an asynchronous commit; each is called only when given. The retain callback's answer replaces the
// context.
struct IdentityClient {
  Value context;
  std::function<Value(const Value&)> retain;
  std::function<void(const Value&)> release;
  std::function<void(const std::shared_ptr<Identity>&, int status, const std::optional<Error>&, const Value&)> status;
};

// The receiver of a query's events.
class IdentityQueryClient {
 public:
  virtual ~IdentityQueryClient() = default;
  virtual void retain() = 0;
  virtual void release() = 0;
  virtual void receiveEvent(const std::shared_ptr<IdentityQuery>& query, int event, const IdentityList& results,
                            const std::optional<Error>& error) = 0;
};

// What an authority reads of a certificate record.
struct TWCertRecord {
  std::optional<std::string> principalName;
  std::optional<std::string> issuerName;
};

class QD_EXPORT Identity : public RBObject {
 public:
  static const RBClass& Class();
  const RBClass& rbClass() const override { return Class(); }

  int32_t identityClass() const { return _class; }
  uint32_t flags() const { return _flags; }
  void setFlag(uint32_t mask, bool on) { _flags = on ? (_flags | mask) : (_flags & ~mask); }

  // Same class, then the UUIDs, else the POSIX names, else the full names, whichever this identity has first.
  bool equal(const RBObject& other) const override;
  size_t hash() const override;
  std::optional<std::string> copyFormattingDesc(const Dictionary* options) const override;
  std::optional<std::string> copyDebugDesc() const override;

  virtual std::optional<std::string> fullName() const = 0;
  virtual void setFullName(Text) {}
  virtual std::optional<std::string> posixName() const = 0;
  virtual std::shared_ptr<IdentityAuthority> authority() const = 0;
  virtual bool needsCommit() const { return false; }
  virtual std::optional<UUID> uuid() const { return std::nullopt; }
  virtual int posixID() const { return -1; }
  virtual std::optional<std::string> emailAddress() const { return std::nullopt; }
  virtual void setEmailAddress(Text) {}
  virtual std::optional<URL> imageURL() const { return std::nullopt; }
  virtual void setImageURL(const std::optional<URL>&) {}
  virtual std::optional<Data> imageData() const { return std::nullopt; }
  virtual std::optional<std::string> imageDataType() const { return std::nullopt; }
  virtual void setImageData(const std::optional<Data>&, Text /*type*/) {}
  virtual std::optional<Array> aliases() const { return std::nullopt; }
  virtual void addAlias(Text /*name*/, bool /*hidden*/) {}
  virtual void removeAlias(Text) {}
  virtual std::vector<std::shared_ptr<IdentityAuthority>> copyLinkedIdentityAuthorities() const { return {}; }
  virtual std::vector<std::string> copyLinkedIdentityNamesWithAuthority(const IdentityAuthority*) const { return {}; }
  virtual void addLinkedIdentityWithNameAndAuthority(Text, const IdentityAuthority*) {}
  virtual void removeLinkedIdentityWithNameAndAuthority(Text, const IdentityAuthority*) {}
  virtual std::optional<std::string> copyPrincipalName() const { return std::nullopt; }
  virtual std::optional<std::string> copyTrustSubjectDistinguishedName() const { return std::nullopt; }
  virtual bool allowsPasswordResetWithAuthority(const IdentityAuthority*) const { return false; }
  virtual void setAllowsPasswordResetWithAuthority(const IdentityAuthority*, bool) {}
  virtual void setIsEnabled(bool) {}
  virtual std::optional<URL> loginShellURL() const { return std::nullopt; }
  virtual std::optional<URL> homeDirectoryURL() const { return std::nullopt; }
  virtual bool authenticateCertificateChain(const std::vector<Certificate>* chain, ErrorOut error);
  virtual bool authenticatePassword(Text password, ErrorOut error);
  virtual void setPassword(Text) {}
  virtual void changePassword(Text /*old*/, Text /*replacement*/) {}
  virtual std::optional<Certificate> certificate() const { return std::nullopt; }
  virtual void setCertificate(const std::optional<Certificate>&) {}
  virtual std::shared_ptr<IdentityQuery> createGroupMembershipQuery() const { return nullptr; }
  virtual void addGroupMember(const Identity&) {}
  virtual void removeGroupMember(const Identity&) {}
  virtual std::shared_ptr<Identity> createCopy() const = 0;
  virtual void delete_() = 0;
  virtual bool isMemberOfGroup(const Identity& group) const = 0;
  // A binary property list that names the identity, or nothing.
  virtual std::optional<Bytes> createReferenceData() const;
  virtual bool commit(const Value& authorization, ErrorOut error) = 0;
  virtual bool commitAsync(const Value& authorization, const IdentityClient& client, const RunLoop& runLoop,
                           std::string_view mode) = 0;
  virtual void invalidateClient() = 0;
  virtual bool updateLinkedIdentityProvisioning(const Value& /*authorization*/, ErrorOut) { return true; }

  // On the notification center that crosses processes, with no user information.
  static void postNotification(std::string_view name);

 protected:
  Identity(int32_t identityClass, uint32_t flags) : _class(identityClass), _flags(flags) {}

 private:
  int32_t _class;
  uint32_t _flags;
};

class QD_EXPORT IdentityAuthority : public RBObject {
 public:
  static const RBClass& Class();
  const RBClass& rbClass() const override { return Class(); }

  const std::string& identifier() const { return _identifier; }

  std::optional<std::string> copyFormattingDesc(const Dictionary* options) const override;
  std::optional<std::string> copyDebugDesc() const override;

  virtual std::optional<std::string> copyLocalizedName() const { return _localizedName; }
  virtual std::shared_ptr<Identity> createIdentity(int32_t, Text /*fullName*/, Text /*posixName*/, uint32_t) {
    return nullptr;
  }
  virtual std::shared_ptr<IdentityQuery> createQueryWithClass(int32_t) { return nullptr; }
  virtual std::shared_ptr<IdentityQuery> createQueryWithName(Text, int /*comparisonMethod*/, int32_t) {
    return nullptr;
  }
  virtual std::shared_ptr<IdentityQuery> createQueryWithUUID(const UUID&) { return nullptr; }
  virtual std::shared_ptr<IdentityQuery> createQueryWithPosixID(int, int32_t) { return nullptr; }
  virtual std::shared_ptr<IdentityQuery> createQueryWithProperties(const Value&) { return nullptr; }
  virtual bool authenticateNameAndPassword(Text name, Text password, ErrorOut error);
  virtual std::vector<std::string> copyCertificateIssuerNames() const { return {}; }
  virtual std::optional<std::string> copyPrincipalForCertificate(const Certificate*, const TWCertRecord*) const {
    return std::nullopt;
  }
  virtual std::optional<std::string> copyPrincipalForNamePair(Text, Text) const { return std::nullopt; }
  virtual std::optional<std::string> copyTrustSubjectDistinguishedNameForNamePair(Text, Text) const {
    return std::nullopt;
  }
  virtual std::optional<std::string> copyTrustAnchorDistinguishedName() const { return std::nullopt; }

  // Runs an exact query for the name; the first identity found, or none, goes to `identity`.
  bool copyIdentityWithName(Text name, int32_t identityClass, std::shared_ptr<Identity>* identity, ErrorOut error);
  Dictionary createReferenceDictWithIdentityName(Text name) const;

  // The registry, which never forgets. A later authority of an identifier replaces the earlier one; an issuer name
  // keeps the first authority that claimed it.
  static void RegisterAuthority(const std::shared_ptr<IdentityAuthority>& authority);
  static std::shared_ptr<IdentityAuthority> IdentityAuthorityWithIdentifier(std::string_view identifier);
  static std::shared_ptr<IdentityAuthority> IdentityAuthorityForCertificate(const TWCertRecord& record);

 protected:
  IdentityAuthority(std::string identifier, std::optional<std::string> localizedName)
      : _identifier(std::move(identifier)), _localizedName(std::move(localizedName)) {}

 private:
  std::string _identifier;
  std::optional<std::string> _localizedName;
};

class QD_EXPORT IdentityQuery : public RBObject {
 public:
  static const RBClass& Class();
  const RBClass& rbClass() const override { return Class(); }

  std::optional<std::string> copyFormattingDesc(const Dictionary*) const override { return copyDebugDesc(); }
  std::optional<std::string> copyDebugDesc() const override;

  virtual IdentityList copyResults() const = 0;
  virtual bool execute(uint32_t flags, ErrorOut error) = 0;
  // False, and the client is dropped without being retained or released, when the query cannot start.
  virtual bool executeAsynchronously(uint32_t flags, std::unique_ptr<IdentityQueryClient> client,
                                     const RunLoop& runLoop, std::string_view mode) = 0;
  virtual void stop() = 0;
};

}  // namespace quodra
