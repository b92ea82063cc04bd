// A registered plug-in: an extension that an application, or the system, offers at an extension point. Any thread may
// use a proxy, and a reference that it returns lasts as long as it does.
//
//   if (const auto share = QDKavletProxy::kavletProxyForIdentifier("com.example.notes.share"))
//     show(share->localizedName(), share->objectForInfoDictionaryKey("Accepts", InfoScope::Attributes));
//
// Its information property list is the plug-in's own, filled in from its extension point's. QDPlugInQuery finds
// plug-ins by what they declare.
#pragma once

#include <set>

#include <quodra/Workspace/Proxies/QDBundleProxy.h>

namespace quodra {

struct QDPluginData;

// Where in a plug-in's information property list to look for a key.
enum class InfoScope : unsigned {
  Attributes = 0,  // Among the extension's attributes, and then at the top level.
  Extension = 1,   // In the "HYExtension" dictionary.
  TopLevel = 2,
};

class QD_EXPORT QDKavletProxy final : public QDBundleProxy {
 public:
  // ---- Finding a plug-in. Each is null when there is none.

  // A plug-in that stands in for this identifier comes before the one that has it.
  static std::shared_ptr<QDKavletProxy> kavletProxyForIdentifier(std::string_view identifier);
  // The registration that the UUID names.
  static std::shared_ptr<QDKavletProxy> kavletProxyForUUID(const UUID& uuid);
  // The plug-in registered at that bundle's folder.
  static std::shared_ptr<QDKavletProxy> kavletProxyForURL(const URL& url);

  // From each plug-in's identifier to its application's. The daemon answers only a process that is entitled to it.
  static Result<std::map<std::string, std::string>> containingBundleIdentifiersForPlugInBundleIdentifiers(
      const std::set<std::string>& identifiers);

  // ---- Identity

  // The identifier under which it is offered, and its own. They differ when it stands in for another plug-in.
  const std::optional<std::string>& pluginIdentifier() const { return _pluginIdentifier; }
  const std::optional<std::string>& originalIdentifier() const { return _originalIdentifier; }
  // Names this registration of it.
  const std::optional<UUID>& pluginUUID() const { return _pluginUUID; }
  // When the registry registered it.
  const std::optional<Date>& registrationDate() const { return _registrationDate; }
  // The name of the extension point that it serves.
  const std::optional<std::string>& protocol() const { return _protocol; }

  // The application that it is part of, or null.
  const std::shared_ptr<QDBundleProxy>& containingBundle() const { return _containingBundle; }
  // It lies among the system's own files.
  bool isOnSystemPartition() const { return _onSystemPartition; }

  // In the first of `languages` that its bundle has a name in.
  std::optional<std::string> localizedNameWithPreferredLocalizations(const Languages& languages,
                                                                     bool useShortNameOnly) const override;

  // ---- The information property list

  // Its whole information property list; nothing when it cannot be read.
  std::optional<Dictionary> infoPlist() const;
  // Its "HYExtension" dictionary.
  std::optional<Dictionary> kavletDictionary() const;
  // Absent unless the value is of one of `kinds`.
  Value objectForInfoDictionaryKey(std::string_view key, InfoScope scope, ValueKinds kinds = ValueKinds::any()) const;
  using QDBundleProxy::objectForInfoDictionaryKey;

  // ---- Signature

  // Its application's.
  std::optional<std::string> teamID() const;
  // As registered for it.
  std::optional<std::string> signerOrganization() const override { return _signerOrganization; }
  // As the installer recorded for the plug-in itself.
  bool profileValidated() const override;
  bool UPPValidated() const override;

  // ---- Icons

  // Otherwise it is shown with its application's.
  bool pluginCanProvideIcon() const;
  // Its RBBundleIcons entry.
  std::optional<Dictionary> boundIconsDictionary() const;
  // The generic icon when there is no other.
  std::optional<Data> iconDataForVariant(int variant, uint32_t options = 0) const override;

  // For logs.
  std::string description() const override;

  // ---- For the registry itself

  // As a reader. Null for a unit without a usable record.
  static std::shared_ptr<QDKavletProxy> kavletProxyForPlugin(PluginUnit unit, const QDContext& context);

  // What a notification says about a plug-in, which may be gone by now.
  struct Summary {
    std::optional<std::string> bundleIdentifier{};
    std::optional<std::string> pluginIdentifier{};
    std::optional<std::string> effectiveIdentifier{};
    std::optional<std::string> version{};
    std::optional<URL> bundleURL{};
  };
  static std::shared_ptr<QDKavletProxy> kavletProxyForUUID(const UUID& uuid, Summary summary);

  QD_CODABLE;
  explicit QDKavletProxy(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

 private:
  QDKavletProxy(const QDContext& context, const QDPluginData& record, std::optional<URL> bundleURL,
                std::shared_ptr<QDBundleProxy> containingBundle);
  QDKavletProxy(const UUID& uuid, Summary summary);

  Value _valueForEqualityTesting() const override { return _pluginUUID; }

  std::optional<std::string> _pluginIdentifier;
  std::optional<std::string> _originalIdentifier;
  std::optional<std::string> _protocol;
  std::optional<UUID> _pluginUUID;
  std::optional<Date> _registrationDate;
  std::shared_ptr<QDBundleProxy> _containingBundle;
  bool _onSystemPartition = false;
  std::optional<std::string> _signerOrganization;
};

}  // namespace quodra
