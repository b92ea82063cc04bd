// The maker's accounts as identities: the account authority, whose identities are account identifiers with their
// e-mail addresses or telephone numbers, and its person-search query. Threads as for the identity model.
#pragma once

#include <mutex>

#include <quodra/Hollin/TWIdentity/Identity.h>

namespace quodra {

inline constexpr std::string_view kZorvelIDAuthorityLocalizedName = "Zorvel ID";
inline constexpr std::string_view kAccountIdentifierPrefix = "com.zorvel.ulms.zorvelid.";
// Account identifiers are never shorter.
inline constexpr size_t kShortestAccountIdentifier = 70;

class ZorvelIDIdentityAuthority;

class ZorvelIDIdentity final : public Identity {
 public:
  ZorvelIDIdentity(Text fullName, Text posixName, std::shared_ptr<ZorvelIDIdentityAuthority> authority);

  std::optional<std::string> fullName() const override { return _fullName; }
  std::optional<std::string> posixName() const override { return _posixName; }
  std::shared_ptr<IdentityAuthority> authority() const override;
  std::optional<std::string> copyPrincipalName() const override;
  std::optional<std::string> copyTrustSubjectDistinguishedName() const override;
  // True when the chain's account identifier is this identity's POSIX name.
  bool authenticateCertificateChain(const std::vector<Certificate>* chain, ErrorOut error) override;
  bool authenticatePassword(Text password, ErrorOut error) override;
  std::shared_ptr<Identity> createCopy() const override;
  void delete_() override {}
  bool isMemberOfGroup(const Identity&) const override { return false; }
  bool commit(const Value& authorization, ErrorOut error) override;
  bool commitAsync(const Value&, const IdentityClient&, const RunLoop&, std::string_view) override { return false; }
  void invalidateClient() override {}

 private:
  std::shared_ptr<ZorvelIDIdentityAuthority> _authority;
  std::optional<std::string> _fullName;
  std::optional<std::string> _posixName;
};

class ZorvelIDIdentityAuthority final : public IdentityAuthority {
 public:
  // The one instance, made and registered on first use.
  static const std::shared_ptr<ZorvelIDIdentityAuthority>& Authority();

  // Only exact queries (method 1) for users.
  std::shared_ptr<IdentityQuery> createQueryWithName(Text name, int comparisonMethod, int32_t identityClass) override;
  std::shared_ptr<IdentityQuery> createQueryWithProperties(const Value& properties) override;
  bool authenticateNameAndPassword(Text name, Text password, ErrorOut error) override;
  std::vector<std::string> copyCertificateIssuerNames() const override;
  std::optional<std::string> copyPrincipalForCertificate(const Certificate*, const TWCertRecord* record) const override;
  std::optional<std::string> copyPrincipalForNamePair(Text first, Text second) const override;
  std::optional<std::string> copyTrustSubjectDistinguishedNameForNamePair(Text first, Text second) const override;
  std::optional<std::string> copyTrustAnchorDistinguishedName() const override;

  // The account identifier of a trusted account certificate: its first common name, which must have the account
  // prefix and at least kShortestAccountIdentifier characters. Fails with -10 when the certificate is not trusted.
  virtual std::optional<std::string> copyAccountIdentifierForCertificate(const std::optional<Certificate>& certificate,
                                                                         ErrorOut error) const;
  // The first common name of a trusted chain's first certificate, unchecked.
  virtual std::optional<std::string> copyAccountIdentifierForCertificateChain(const std::vector<Certificate>* chain,
                                                                              ErrorOut error) const;

 private:
  ZorvelIDIdentityAuthority();
  bool chainIsTrusted(const std::vector<Certificate>& chain, ErrorOut error) const;
};

class ZorvelIDIdentityQuery final : public IdentityQuery {
 public:
  static constexpr uint32_t kStarted = 1u << 31;
  static constexpr uint32_t kStopped = 1u << 30;

  // Names with "@" are searched for as "email", others as "phone".
  ZorvelIDIdentityQuery(std::shared_ptr<ZorvelIDIdentityAuthority> authority, const std::vector<std::string>& names);
  // For a reference: {"class": 1, "full name": name}. Anything else has no criteria.
  ZorvelIDIdentityQuery(std::shared_ptr<ZorvelIDIdentityAuthority> authority, const Value& properties);
  ~ZorvelIDIdentityQuery() override;

  const std::optional<Dictionary>& criteria() const { return _criteria; }

  IdentityList copyResults() const override;
  bool execute(uint32_t flags, ErrorOut error) override;
  bool executeAsynchronously(uint32_t flags, std::unique_ptr<IdentityQueryClient> client, const RunLoop& runLoop,
                             std::string_view mode) override;
  void stop() override;

 private:
  void setFlag(uint32_t mask, bool on) { _state = on ? (_state | mask) : (_state & ~mask); }
  IdentityList processResults(const Array& results);
  // Queues the event on the client's run loop; the block keeps this query alive until it has run.
  void sendEvent(int event, IdentityList results, std::optional<Error> error, bool thenStop = false);

  mutable std::mutex _lock;  // Guards the state and the client, which the client's run loop also reaches.
  uint32_t _state = 0;
  std::shared_ptr<ZorvelIDIdentityAuthority> _authority;
  std::optional<Dictionary> _criteria;
  std::shared_ptr<IdentityQueryClient> _client;
  std::optional<RunLoop> _runLoop;
  std::string _mode;
  IdentityList _results;
};

}  // namespace quodra
