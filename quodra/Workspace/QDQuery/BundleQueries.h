// The queries for bundles and applications. All but the is-installed query answer with proxies.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Platform/Queues/Time.h>
#include <quodra/Query/Query.h>
#include <quodra/Workspace/Proxies/BundleTypes.h>

namespace quodra {

class QDDatabase;

class _QDBundleQuery : public _QDQuery {
 public:
  QD_CODABLE;
  bool _shouldCacheResolvedResults() const override { return false; }

 protected:
  _QDBundleQuery() = default;
};

// The bundle of the process that asks. DirectoryNotFound when it runs from none, and NoRecord when that is not
// registered.
class _QDCurrentBundleProxyQuery final : public _QDBundleQuery {
 public:
  static std::shared_ptr<_QDCurrentBundleProxyQuery> currentBundleProxyQuery();
  // For how long the answer may be kept.
  static constexpr Seconds cacheInterval() { return Seconds(5); }

  QD_CODABLE;
  _QDCurrentBundleProxyQuery() = default;
  explicit _QDCurrentBundleProxyQuery(Decoder&) {}
  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
};

// The bundles of a type. Hidden applications are never among them, and those that may not be launched only for
// QDBundleType::Any. Plug-ins have a query of their own.
class _QDBundleProxiesOfTypeQuery final : public _QDBundleQuery {
 public:
  static std::shared_ptr<_QDBundleProxiesOfTypeQuery> queryWithType(QDBundleType type);
  QDBundleType type() const { return _type; }
  bool bundleUnitMeetsRequirements(const QDDatabase& db, const QDBundleData& bundle) const;

  QD_CODABLE;
  explicit _QDBundleProxiesOfTypeQuery(QDBundleType type) : _type(type) {}
  explicit _QDBundleProxiesOfTypeQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;
  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _requiresDatabaseMappingEntitlement() const override { return true; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override { return static_cast<size_t>(_type); }

  const QDBundleType _type;
};

// The applications and placeholders of the user, of the system, or for internal use.
class _QDApplicationProxiesOfTypeQuery final : public _QDBundleQuery {
 public:
  static std::shared_ptr<_QDApplicationProxiesOfTypeQuery> queryWithType(QDApplicationType type);
  QDApplicationType type() const { return _type; }

  QD_CODABLE;
  explicit _QDApplicationProxiesOfTypeQuery(QDApplicationType type) : _type(type) {}
  explicit _QDApplicationProxiesOfTypeQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;
  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _requiresDatabaseMappingEntitlement() const override { return true; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override { return static_cast<size_t>(_type); }

  const QDApplicationType _type;
};

// The applications and placeholders that have all of some flags.
class _QDApplicationProxiesWithFlagsQuery final : public _QDBundleQuery {
 public:
  static std::shared_ptr<_QDApplicationProxiesWithFlagsQuery> queryWithPlistFlags(PlistContentFlags plistFlags,
                                                                                  BundleFlags bundleFlags);
  PlistContentFlags plistFlags() const { return _plistFlags; }
  BundleFlags bundleFlags() const { return _bundleFlags; }

  QD_CODABLE;
  _QDApplicationProxiesWithFlagsQuery(PlistContentFlags plistFlags, BundleFlags bundleFlags)
      : _plistFlags(plistFlags), _bundleFlags(bundleFlags) {}
  explicit _QDApplicationProxiesWithFlagsQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;
  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _requiresDatabaseMappingEntitlement() const override { return true; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override;

  const PlistContentFlags _plistFlags;
  const BundleFlags _bundleFlags;
};

// The applications that can continue a user activity, best first.
class _QDApplicationProxyForUserActivityQuery final : public _QDBundleQuery {
 public:
  static std::shared_ptr<_QDApplicationProxyForUserActivityQuery> queryWithActivityType(std::string_view activityType);
  // On this system no application has a domain.
  static std::shared_ptr<_QDApplicationProxyForUserActivityQuery> queryWithDomainName(std::string_view domainName);
  const std::optional<std::string>& activityType() const { return _activityType; }
  const std::optional<std::string>& domainName() const { return _domainName; }  // In lower case.

  QD_CODABLE;
  _QDApplicationProxyForUserActivityQuery(std::optional<std::string> domainName,
                                          std::optional<std::string> activityType)
      : _domainName(std::move(domainName)), _activityType(std::move(activityType)) {}
  explicit _QDApplicationProxyForUserActivityQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;
  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _requiresDatabaseMappingEntitlement() const override { return true; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override;

  const std::optional<std::string> _domainName;
  const std::optional<std::string> _activityType;
};

// Always one proxy, which has no record when nothing is registered under the identifier.
class _QDApplicationProxyForIdentifierQuery final : public _QDBundleQuery {
 public:
  // With `nameLanguages` the proxy comes with its name in those languages, when it has one.
  static std::shared_ptr<_QDApplicationProxyForIdentifierQuery> queryWithIdentifier(
      std::string_view identifier, std::optional<std::vector<std::string>> nameLanguages = std::nullopt);
  const std::optional<std::string>& identifier() const { return _identifier; }
  const std::optional<std::vector<std::string>>& nameLanguages() const { return _nameLanguages; }
  // The applications that any process may ask for.
  static std::span<const std::string_view> alwaysAllowedBundleIdentifiers();

  QD_CODABLE;
  explicit _QDApplicationProxyForIdentifierQuery(std::optional<std::string> identifier,
                                                 std::optional<std::vector<std::string>> nameLanguages = std::nullopt)
      : _identifier(std::move(identifier)), _nameLanguages(std::move(nameLanguages)) {}
  explicit _QDApplicationProxyForIdentifierQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;
  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _requiresDatabaseMappingEntitlement() const override;

 private:
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override;

  const std::optional<std::string> _identifier;
  // A wish about the answer, not a parameter of the question: queries that differ only in it are equal.
  const std::optional<std::vector<std::string>> _nameLanguages;
};

// Answers the property list `true` for an application or a placeholder with the identifier in any case, else nothing.
class _QDApplicationIsInstalledQuery final : public _QDQuery {
 public:
  static std::shared_ptr<_QDApplicationIsInstalledQuery> queryWithBundleIdentifier(std::string_view identifier);
  const std::optional<std::string>& bundleIdentifier() const { return _bundleIdentifier; }

  QD_CODABLE;
  explicit _QDApplicationIsInstalledQuery(std::optional<std::string> identifier)
      : _bundleIdentifier(std::move(identifier)) {}
  explicit _QDApplicationIsInstalledQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;
  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _requiresDatabaseMappingEntitlement() const override { return true; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override;

  const std::optional<std::string> _bundleIdentifier;
};

// What the voice assistant is offered: the installed applications, in an answer that may be cached.
class _QDApplicationsForVocaliQuery final : public _QDQuery {
 public:
  static std::shared_ptr<_QDApplicationsForVocaliQuery> query();

  QD_CODABLE;
  _QDApplicationsForVocaliQuery();
  explicit _QDApplicationsForVocaliQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;
  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _requiresDatabaseMappingEntitlement() const override { return true; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override;

  const std::shared_ptr<_QDBundleProxiesOfTypeQuery> _innerQuery;  // Never null.
};

}  // namespace quodra
