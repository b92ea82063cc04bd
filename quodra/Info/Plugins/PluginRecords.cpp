#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/ContainerMap.h>
#include <quodra/Database/IconInvalidator.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Plugins/ExtensionDictionary.h>
#include <quodra/Info/Plugins/PluginRecords.h>
#include <quodra/Info/Records/BundleKeyTables.h>
#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {
namespace {

struct PluginStringKey {
  std::string_view key;
  StringRef QDPluginData::*field;
};

constexpr PluginStringKey kOwnStringKeys[] = {
    {kRBBundleIdentifierKey, &QDPluginData::bundleIdentifier},
    {kRBBundleNameKey, &QDPluginData::name},
    {kRBBundleDisplayNameKey, &QDPluginData::displayName},
    {kRBBundleExecutableKey, &QDPluginData::executableName},
};

constexpr PluginStringKey kItemStringKeys[] = {
    {itemKeys::kCodeInfoIdentifier, &QDPluginData::codeInfoIdentifier},
    {itemKeys::kSignerOrganization, &QDPluginData::signerOrganization},
};

// One plug-in bundle, which may declare several extensions.
struct PluginBundle {
  const Dictionary info;   // Its own, normalised.
  const Dictionary& item;  // The installer's; empty when there is none.
  const URL url;
  const ContainerUnit container;
  const BundleUnit containingBundle;

  std::optional<URL> dataContainerURL() const {
    return _QDDefaults::isInEducationMode() ? std::nullopt : directoryURLFrom(item[itemKeys::kDataContainer]);
  }
  Value groupContainers() const {
    return _QDDefaults::isInEducationMode() ? Value() : item[itemKeys::kGroupContainers];
  }
  std::string_view replacedIdentifier() const {
    return textOf(item[itemKeys::kEntitlements]["com.zorvel.developer.replace-plugin"]);
  }

  PluginFlags flags() const {
    PluginFlags flags;
    flags.set(PluginFlag::ProfileValidated, _QDGetBooleanFromDict(item, "ProfileValidated"));
    flags.set(PluginFlag::UPPValidated, _QDGetBooleanFromDict(item, "UPPValidated"));
    flags.set(PluginFlag::HasOverride, item.contains(itemKeys::kHasOverride));
    flags.set(PluginFlag::RequiresGarbageCollection, _QDGetBooleanFromDict(info, "_QDRequiresGarbageCollection"));
    flags.set(PluginFlag::InFramework, url.path().find(".framework/") != std::string::npos);
    return flags;
  }
};

// What one extension says about itself. Each is a string or absent.
struct Extension {
  // With whatever `dictionary` says in place of its own.
  Extension overriddenBy(const Value& dictionary) const {
    const auto read = [&](auto reader, std::string_view key, const Value& fallback) {
      const Value own = reader(dictionary, key);
      return own.exists() ? own : fallback;
    };
    return {read(extensionOrAttributeString, kHYExtensionIdentifierKey, identifier),
            read(extensionOrAttributeString, kHYExtensionVersionKey, version),
            read(attributeOrExtensionString, kHYExtensionPointIdentifierKey, pointIdentifier),
            read(extensionOrAttributeString, kHYExtensionPointNameKey, pointName),
            read(extensionOrAttributeString, kHYExtensionPointVersionKey, pointVersion)};
  }

  Value identifier{};
  Value version{};
  Value pointIdentifier{};
  Value pointName{};
  Value pointVersion{};
};

// Absent until the extension point is registered, unless the extension names it itself.
Value protocolOf(const QDDatabase& db, const Extension& extension) {
  if (extension.pointName.exists()) return extension.pointName;
  const Result<ExtensionPointUnit> unit = _QDExtensionPointFindWithIdentifier(db, textOf(extension.pointIdentifier));
  if (!unit) {
    QD_LOG_NOTICE(kDefaultLog, "Registering extension %@ but haven't yet registered extension point %@",
                  extension.identifier, extension.pointIdentifier);
    return {};
  }
  const QDExtensionPointData& point = *_QDGetExtensionPointData(db, *unit);
  if (extension.pointVersion.exists() && _QDGetVersionFromString(textOf(extension.pointVersion)) != point.version) {
    QD_LOG_NOTICE(
        kDefaultLog,
        "Extension %@ specified HYExtensionPointVersion %@ that does not match the active extensionPoint <%@:%@>",
        extension.identifier, extension.pointVersion, extension.pointIdentifier,
        _QDVersionNumberCopyStringRepresentation(point.version));
  }
  return copyString(db, point.name);
}

QDPluginData buildPluginData(QDRecordBuilder& builder, const PluginBundle& bundle, const Extension& extension,
                             const Value& protocol) {
  QDPluginData record;
  record.flags = bundle.flags();
  record.container = bundle.container;
  record.containingBundle = bundle.containingBundle;
  record.directory = _QDPluginGetDirectoryForURL(bundle.url);
  record.version = _QDGetVersionFromString(textOf(extension.version));
  record.extensionPointVersion = _QDGetVersionFromString(textOf(extension.pointVersion));
  record.sdkVersion = _QDGetVersionFromString(textOf(bundle.info[dataKeys::kExecutableSDKVersion]));

  record.bundleAlias = builder.createAlias(bundle.url);
  record.dataContainerAlias = builder.createAlias(bundle.dataContainerURL());
  record.identifier = builder.createStringFrom(extension.identifier);
  record.extensionPointIdentifier = builder.createStringFrom(extension.pointIdentifier);
  record.protocol = builder.createStringFrom(protocol);
  record.uuid = builder.createString(UUID::random().string());
  for (const auto& [key, field] : kOwnStringKeys) record.*field = builder.createStringFrom(bundle.info[key]);
  for (const auto& [key, field] : kItemStringKeys) record.*field = builder.createStringFrom(bundle.item[key]);
  record.machOUUIDs = builder.createStringArray(bundle.info[dataKeys::kMachOUUIDs].strings());
  record.entitlements = builder.createPlistFrom(bundle.item[itemKeys::kEntitlements]);
  record.groupContainers = builder.createPlistFrom(bundle.groupContainers());
  record.dictionary = builder.createPlist(bundle.info);
  return record;
}

// A plug-in may stand in for one of its own protocol, or for one that is not there. Returns the one that it displaces.
PluginUnit claimOverride(QDDatabase& db, QDRecordBuilder& builder, std::string_view replaced, QDPluginData& record) {
  if (replaced.empty()) return {};
  const PluginUnit displaced = _QDPluginFindWithInfo(db, {.identifier = replaced}).value_or(PluginUnit());
  if (displaced && _QDGetPlugin(db, displaced)->protocol != record.protocol) return {};
  record.flags |= PluginFlag::IsOverride;
  record.effectiveIdentifier = builder.createString(replaced);
  return displaced;
}

void publishContainersAndDropIcons(const PluginBundle& bundle) {
  const std::string_view signingIdentifier = textOf(bundle.item[itemKeys::kCodeInfoIdentifier]);
  if (const std::optional<URL> url = bundle.dataContainerURL(); url && !signingIdentifier.empty()) {
    _QDPushIdentifierToContainerURLMapping(signingIdentifier, *url);
  }
  pushGroupContainerMappings(bundle.groupContainers().entries());
  if (const std::string* identifier = bundle.info[kRBBundleIdentifierKey].string()) invalidateIconsLater(*identifier);
}

// A failure leaves nothing behind.
Result<PluginUnit> _QDRegisterPlugin(QDDatabase& db, const PluginBundle& bundle, const Extension& extension) {
  if (textOf(extension.identifier).empty()) return fail(Status::BadRecord);

  QDRecordBuilder builder(db);
  QDPluginData record = buildPluginData(builder, bundle, extension, protocolOf(db, extension));
  const PluginUnit displaced = claimOverride(db, builder, bundle.replacedIdentifier(), record);
  const Result<PluginUnit> unit = builder.status() ? _QDPluginAdd(db, record) : fail(builder.status().error());
  if (!unit) {
    releasePluginContents(db, record);
    return unit;
  }

  Result<> linked = displaced ? setPluginFlags(db, displaced, PluginFlag::HasOverride, true) : Result<>();
  if (linked) linked = appendToBundleList(db, bundle.containingBundle, &QDBundleData::plugins, *unit);
  if (!linked) {
    _QDPluginRemove(db, *unit);
    return fail(linked.error());
  }
  publishContainersAndDropIcons(bundle);
  return unit;
}

using OutcomeVisitor = FunctionRef<void(const Result<PluginUnit>&)>;

void registerExtensions(QDDatabase& db, const PluginBundle& bundle, OutcomeVisitor report) {
  const Value& declared = bundle.info[kHYExtensionKey];
  const Extension whole = Extension{.identifier = bundle.info[kRBBundleIdentifierKey]}.overriddenBy(declared);
  const Value& multiple = declared["Multiple"];
  if (!multiple.exists()) return report(_QDRegisterPlugin(db, bundle, whole));

  for (const auto& [identifier, entry] : multiple.entries()) {
    if (!entry.dictionary()) continue;
    Extension defaults = whole;
    defaults.identifier = identifier;
    const bool hasAttributes = entry[kHYExtensionAttributesKey].dictionary();
    report(hasAttributes ? _QDRegisterPlugin(db, bundle, defaults.overriddenBy(entry)) : fail(Status::BadRecord));
  }
}

void registerPluginBundle(QDDatabase& db, ContainerUnit container, BundleUnit containingBundle, const Value& info,
                          const Value& item, OutcomeVisitor report) {
  if (!info.dictionary() || (item.exists() && !item.dictionary())) return report(fail(Status::BadRecord));
  const Value& installedPath = item[itemKeys::kPath];
  const std::optional<URL> url = directoryURLFrom(installedPath.string() ? installedPath : info[dataKeys::kPluginPath]);
  if (!url || !info[kHYExtensionKey].dictionary()) return;

  const std::string version = info[kShortVersionKey].copyString().value_or("1");
  registerExtensions(
      db, {qd_insertExtensionPointVersion(info.entries(), version), item.entries(), *url, container, containingBundle},
      report);
}

}  // namespace

Result<> _QDRegisterPlugins(QDDatabase& db, ContainerUnit container, BundleUnit containingBundle,
                            const Dictionary& plugins, const Dictionary& installerDictionaries,
                            Flags<PluginsOption> options) {
  const bool withApplication = options.has(PluginsOption::WithApplication);
  Result<> outcome;
  Dictionary payload;
  for (const Dictionary::Entry& plugin : plugins) {
    const auto report = [&](const Result<PluginUnit>& unit) {
      if (withApplication && unit.is(Status::BadRecord)) {
        QD_LOG_ERROR(kDefaultLog, "Skipping malformed app extension %@", plugin.first);
        return;
      }
      keepFirstFailure(outcome, unit.status());
      if (unit && !options.has(PluginsOption::SuppressNotification)) QDPluginAddInfoToPayloadDict(db, payload, *unit);
    };
    registerPluginBundle(db, container, containingBundle, plugin.second, installerDictionaries[plugin.first], report);
  }
  if (outcome || !withApplication) {
    QDPluginSendNotification(db, kPluginsRegisteredNotification, std::move(payload));
  }
  return outcome;
}

}  // namespace quodra
