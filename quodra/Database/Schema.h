// The tables that make a store a registry database. Their names and their order are part of the stored format.
#pragma once

#include <array>

#include <quodra/Base/TWStore/TWStringBinding.h>

namespace quodra {

// The tables that lead from a string to the records bound to it.
enum class QDBindingMapID : uint32_t {
  TypeIdentifier,
  Extension,
  MIMEType,
  DeviceModelCode,
  URLScheme,
  BundleID,
  BundleName,
  ActivityType,
  PluginBundleID,
  PluginProtocol,
  PluginUUID,
  ExtensionPointID,
};

// Whether ASCII upper case becomes lower case before a string is stored or looked up.
enum class Fold : bool { No, Yes };

struct QDBindingInfo {
  std::string_view tableName;
  std::string_view tagClass;  // Empty for a table whose keys are not tags.
  Fold fold;
};

// Indexed by QDBindingMapID.
inline constexpr std::array<QDBindingInfo, 12> kQDBindingInfo = {{
    {"GXIBinding", "com.zorvel.type-identifier", Fold::Yes},
    {"ExtensionBinding", "public.filename-extension", Fold::Yes},
    {"MIMEBinding", "public.mime-type", Fold::Yes},
    {"DeviceModelCodeBinding", "com.zorvel.device-model-code", Fold::No},
    {"URLSchemeBinding", "public.url-scheme", Fold::Yes},
    {"BundleIDBinding", {}, Fold::Yes},
    {"BundleNameBinding", {}, Fold::Yes},
    {"ActivityTypeBinding", {}, Fold::No},
    {"PluginBundleIDBinding", {}, Fold::No},
    {"PluginProtocolBinding", {}, Fold::No},
    {"PluginUUIDBinding", {}, Fold::No},
    {"ExtensionPointIDBinding", {}, Fold::No},
}};

constexpr const QDBindingInfo& bindingInfo(QDBindingMapID map) { return kQDBindingInfo[static_cast<size_t>(map)]; }

// The handles of one store's tables. They hold no addresses, so they stay good across writes.
struct QDSchema {
  const TWStringBindingStore& bindings(QDBindingMapID map) const { return bindingMaps[static_cast<size_t>(map)]; }
  // None for a table whose keys are not tags.
  StringRef tagClass(QDBindingMapID map) const { return StringRef(bindings(map).word1); }

  TableID headerTable;
  TWStringStore strings;
  TWArrayStore arrays;
  TableID bundleTable;
  TableID claimTable;
  TableID typeTable;
  TWMap bindableKeyMap;
  std::array<TWStringBindingStore, kQDBindingInfo.size()> bindingMaps;
  TableID handlerPrefTable;
  TableID containerTable;
  TableID aliasTable;
  TableID pluginTable;
  TableID extensionPointTable;
  TableID bindingListTable;
  TableID propertyListTable;
};

// A store with every table and a new header.
Result<std::shared_ptr<_TWStore>> _QDCreateEmptyStore();

// BadRecord for a store of another schema version; the store's own status for a missing table.
Result<QDSchema> _QDSchemaConfigureForStore(const _TWStore& store);

}  // namespace quodra
