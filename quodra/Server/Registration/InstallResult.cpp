#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Server/Registration/InstallResult.h>
#include <quodra/Workspace/Registration/InstallerItems.h>

namespace quodra {

Dictionary _QDCreateCollapsedInstallationDictionary(const Dictionary& installResult) {
  const Array* items = installResult[kInstalledAppInfoArrayKey].array();
  if (!items) return installResult;

  Dictionary applications;
  Dictionary plugins;
  for (const Value& item : *items) {
    const std::string* identifier = item[kRBBundleIdentifierKey].string();
    if (!identifier) continue;
    const std::string_view type = textOf(item[itemKeys::kApplicationType]);
    if (type == itemTypes::kPlugin) plugins.set(*identifier, item);
    if (isApplicationItemType(type)) applications.set(*identifier, item);
  }

  Array collapsed;
  for (const auto& [identifier, item] : applications) {
    Dictionary application = item.entries();
    Dictionary owned = item[itemKeys::kPlugins].entries();
    for (const auto& [pluginIdentifier, plugin] : plugins) {
      if (plugin[itemKeys::kPluginOwner] == identifier) owned.set(pluginIdentifier, plugin);
    }
    if (!owned.empty()) application.set(itemKeys::kPlugins, std::move(owned));
    collapsed.emplace_back(std::move(application));
  }
  if (collapsed.empty()) return {};
  return {{kInstalledAppInfoArrayKey, std::move(collapsed)}};
}

}  // namespace quodra
