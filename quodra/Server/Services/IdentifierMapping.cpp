#include <algorithm>

#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Strings.h>
#include <quodra/Server/Services/IdentifierMapping.h>

namespace quodra {
namespace {

std::span<const StringRef> uuidStrings(const QDDatabase&, const QDBundleData& bundle) {
  return {bundle.machOUUIDs.begin(), std::ranges::find(bundle.machOUUIDs, StringRef())};
}

std::span<const StringRef> uuidStrings(const QDDatabase& db, const QDPluginData& plugin) {
  return arrayValues<StringRef>(db, plugin.machOUUIDs);
}

std::span<const PluginUnit> pluginsWithIdentifier(const QDDatabase& db, std::string_view identifier) {
  return boundValues<PluginUnit>(db, QDBindingMapID::PluginBundleID, identifier);
}

}  // namespace

messages::ExecutableUUIDs findExecutableUUIDs(const QDDatabase& db,
                                              const std::optional<std::set<std::string>>& identifiers,
                                              const std::optional<std::set<UUID>>& uuids) {
  messages::ExecutableUUIDs pairs;
  const auto addPairs = [&](const auto* record, const std::optional<std::string>& identifier) {
    if (!record || !identifier) return;
    for (const StringRef string : uuidStrings(db, *record)) {
      const std::optional<UUID> uuid = UUID::parse(copyString(db, string).value_or(""));
      if (!uuid || (uuids && !uuids->contains(*uuid))) continue;
      pairs.first.push_back(*uuid);
      pairs.second.push_back(*identifier);
    }
  };

  if (!identifiers) {
    enumeratePlugins(
        db, [&](PluginUnit, const QDPluginData& plugin) { addPairs(&plugin, copyString(db, plugin.identifier)); });
    enumerateBundles(
        db, [&](BundleUnit, const QDBundleData& bundle) { addPairs(&bundle, copyString(db, bundle.exactIdentifier)); });
    return pairs;
  }
  for (const std::string& identifier : *identifiers) {
    for (const PluginUnit unit : pluginsWithIdentifier(db, identifier)) addPairs(_QDGetPlugin(db, unit), identifier);
    for (const BundleUnit unit : boundValues<BundleUnit>(db, QDBindingMapID::BundleID, identifier)) {
      addPairs(_QDBundleGet(db, unit), identifier);
    }
  }
  return pairs;
}

std::map<std::string, std::string> findContainingBundleIdentifiers(const QDDatabase& db,
                                                                   const std::set<std::string>& pluginIdentifiers) {
  std::map<std::string, std::string> containers;
  for (const std::string& identifier : pluginIdentifiers) {
    for (const PluginUnit unit : pluginsWithIdentifier(db, identifier)) {
      const QDPluginData* plugin = _QDGetPlugin(db, unit);
      const QDBundleData* bundle = plugin ? _QDBundleGet(db, plugin->containingBundle) : nullptr;
      if (!bundle) continue;
      if (auto owner = copyString(db, bundle->exactIdentifier)) containers[identifier] = std::move(*owner);
    }
  }
  return containers;
}

}  // namespace quodra
