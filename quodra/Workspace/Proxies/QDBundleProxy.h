// A registered bundle: what applications, plug-ins and VPN plug-ins have in common. Any thread may use a proxy, and a
// reference that it returns lasts as long as it does.
//
//   if (const auto bundle = QDBundleProxy::bundleProxyForIdentifier("com.example.notes"))
//     show(bundle->localizedName(), bundle->bundleVersion());
#pragma once

#include <map>

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Workspace/PropertyLists/QDBundleInfoCachedValues.h>
#include <quodra/Workspace/Proxies/BundleTypes.h>
#include <quodra/Workspace/Proxies/QDResourceProxy.h>

namespace quodra {

class QDContext;
class QDDatabase;
class _QDBundleIDValidationToken;
struct BundleDetails;

class QD_EXPORT QDBundleProxy : public QDResourceProxy {
 public:
  // Language codes, best first. Nothing stands for this process's own.
  using Languages = std::optional<std::vector<std::string>>;

  // ---- Finding a bundle. The proxy is of the class that suits the bundle, and null when there is none.

  // A process that may not map the database gets what QDApplicationProxy::applicationProxyForIdentifier() gives.
  static std::shared_ptr<QDBundleProxy> bundleProxyForIdentifier(std::string_view identifier);
  // Only for a process that may map the database.
  static std::shared_ptr<QDBundleProxy> bundleProxyForURL(const URL& url);
  // The bundle that this process runs from, which any process may ask for.
  static std::shared_ptr<QDBundleProxy> bundleProxyForCurrentProcess();

  // Whether this process reads the database itself. Otherwise it asks the daemon, which tells it less.
  static bool canInstantiateFromDatabase();

  // ---- Identity

  // As the bundle gives it, in its own case.
  const std::optional<std::string>& bundleIdentifier() const { return _boundApplicationIdentifier(); }
  // One of the names in BundleTypes.h.
  const std::optional<std::string>& bundleType() const;
  // RBBundleVersion, the version that the registry compares.
  const std::optional<std::string>& bundleVersion() const;
  // Stands for the identifier and the version together.
  UUID uniqueIdentifier() const override;
  // False for a proxy of something that is not registered, which knows nothing but its identifier.
  bool foundBackingBundle() const { return _foundBackingBundle; }

  // ---- Names and texts. The first call for a name may block on the daemon.

  // The name to show, in the process's preferred languages.
  std::optional<std::string> localizedName() const override;
  // The short name to show, else the name.
  std::optional<std::string> localizedShortName() const;
  // In the first of `languages` that the bundle has a name in, or with the short name only.
  virtual std::optional<std::string> localizedNameWithPreferredLocalizations(const Languages& languages,
                                                                             bool useShortNameOnly) const;
  // From one of the bundle's strings tables. Nothing when this process may not read the bundle.
  std::optional<QDBundleInfoCachedValues> localizedValuesForKeys(const std::vector<std::string>& keys,
                                                                 std::string_view table = "InfoPlist") const;

  // ---- Places

  // Its folder; nothing for a proxy that found no bundle.
  const std::optional<URL>& bundleURL() const;
  // The directory in which the installer keeps the bundle.
  const std::optional<URL>& bundleContainerURL() const;
  // Whether the bundle has a directory of its own for its data, and that directory.
  bool isContainerized() const;
  // Nothing when it has none.
  const std::optional<URL>& dataContainerURL() const;
  // The data container or, for a bundle without one, the directory that serves as its home.
  URL containerURL() const;
  // The directories that it shares with other bundles, by application group.
  std::map<std::string, URL> groupContainerURLs() const;

  // ---- The executable

  // Relative to the bundle.
  const std::optional<std::string>& bundleExecutable() const;
  // Absolute, with links resolved.
  std::optional<std::string> canonicalExecutablePath() const;
  // One for each architecture.
  const std::vector<UUID>& machOUUIDs() const;
  // The version of the SDK that it was built against.
  const std::optional<std::string>& sdkVersion() const;
  // As the installer judged it.
  uint32_t compatibilityState() const;
  // What it is to be started with.
  std::map<std::string, std::string> environmentVariables() const;

  // ---- Signature

  // The identity that signed it, when its record names one; this system checks no signatures.
  const std::optional<std::string>& signerIdentity() const;
  // The organisation behind the signer; only applications and plug-ins may know it.
  virtual std::optional<std::string> signerOrganization() const { return std::nullopt; }
  // Whether a provisioning profile vouches for the bundle, and whether a universal one does.
  virtual bool profileValidated() const { return false; }
  virtual bool UPPValidated() const { return false; }

  // ---- The information property list and the entitlements. A value is absent unless it is of one of `kinds`, and a
  // collection loses its members that are not of `memberKinds`:
  //
  //   bundle->objectForInfoDictionaryKey("PVBackgroundModes", Value::Kind::Array, Value::Kind::String)

  Value objectForInfoDictionaryKey(std::string_view key, ValueKinds kinds = ValueKinds::any(),
                                   ValueKinds memberKinds = ValueKinds::any()) const;
  // Those of the keys that the list has, held together.
  QDBundleInfoCachedValues objectsForInfoDictionaryKeys(const std::vector<std::string>& keys) const;

  // All of them, as registered; nothing when there are none to be had.
  std::optional<Dictionary> entitlements() const;
  // One entitlement, filtered as objectForInfoDictionaryKey() filters.
  Value entitlementValueForKey(std::string_view key, ValueKinds kinds = ValueKinds::any(),
                               ValueKinds memberKinds = ValueKinds::any()) const;
  // Those of the keys that it has, held together.
  QDBundleInfoCachedValues entitlementValuesForKeys(const std::vector<std::string>& keys) const;

  // ---- Which database the proxy was made from, and at which point the bundle was registered in it

  // The database's identity, which changes when it is made afresh.
  const std::optional<UUID>& cacheGUID() const;
  // The database's count of changes when the bundle was registered.
  uint32_t sequenceNumber() const;

  // Proxies are equal when they have the same type and identifier; plug-ins go by their UUID.
  bool isEqual(const _QDQueryResult& other) const override;
  // Agrees with isEqual().
  size_t hash() const override;

  // ---- For the registry itself

  QD_CODABLE;
  explicit QDBundleProxy(Decoder& decoder);
  ~QDBundleProxy() override;
  void encodeWithCoder(Encoder& encoder) const override;

  // Whether the proxy that this process keeps of itself must be made again.
  static bool bundleProxyForCurrentProcessNeedsUpdate(const QDBundleProxy* proxy);
  // Only a proxy that the daemon made has one.
  std::optional<_QDBundleIDValidationToken> _validationToken() const;

 protected:
  // From a record, as a reader. `unit` may be none, and then `context` null.
  QDBundleProxy(const QDContext* context, BundleUnit unit, QDBundleType type, std::optional<std::string> identifier);
  // The same with the unit's record, which the caller has just found in `context`, or null when it found none.
  QDBundleProxy(const QDContext* context, BundleUnit unit, const QDBundleData* record, QDBundleType type,
                std::optional<std::string> identifier);
  // For a plug-in. The details' type, cache GUID, sequence number and isContainerized are filled in here.
  QDBundleProxy(std::optional<std::string> identifier, BundleDetails details, std::optional<URL> dataContainerURL);
  // The token itself, without an owner, for writing it out.
  const _QDBundleIDValidationToken* validationTokenIfAny() const { return _token.get(); }

  const BundleDetails& details() const;
  // The same as bundleType(), without reading the other details from the record when they have not been read yet.
  std::optional<std::string> bundleTypeWithoutDetails() const;
  virtual Value _valueForEqualityTesting() const { return bundleIdentifier(); }

  // A client's snapshot never changes, so its proxies keep it and read their record when they are asked. Elsewhere
  // this is null, and a proxy reads everything as it is made.
  const std::shared_ptr<QDDatabase>& snapshot() const { return _snapshot; }
  BundleUnit unit() const { return _unit; }

  BundleFlags _bundleFlags;  // For a plug-in, the bits of its PluginFlags.
  PlistContentFlags _plistContentFlags;
  Flags<IconFlag> _iconFlags;

 private:
  BoundIcon makeBoundIcon() const override;
  void issueValidationToken();

  std::shared_ptr<QDDatabase> _snapshot;
  BundleUnit _unit;
  QDBundleType _lookupType = QDBundleType::Any;
  bool _foundBackingBundle = false;
  Lazy<BundleDetails> _details;
  const KeptName _localizedShortName;
  std::unique_ptr<const _QDBundleIDValidationToken> _token;
};

}  // namespace quodra
