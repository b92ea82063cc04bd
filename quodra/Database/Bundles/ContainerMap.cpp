#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/ContainerMap.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Process/SandboxContainers.h>

namespace quodra {
namespace {

void push(SandboxContainerKey key, std::string_view identifier, const std::optional<std::string>& path) {
  if (identifier.empty()) return;
  if (const Result<> pushed = setSandboxContainerPath(key, identifier, path); !pushed) {
    QD_LOG_NOTICE(kDefaultLog, "Could not tell the sandbox about the container of %@: %@", identifier, pushed);
  }
}

// For the record of a bundle or of a plug-in.
template <class Record>
void pushContainersOf(const QDDatabase& db, const Record& record) {
  if (record.dataContainerAlias) _QDPushContainerMap(db, record.codeInfoIdentifier, record.dataContainerAlias);
  pushGroupContainerMappings(plistDictionary(db, record.groupContainers).entries());
}

}  // namespace

void _QDPushContainerMap(const QDDatabase& db, StringRef signingIdentifier, AliasUnit dataContainer) {
  const std::optional<std::string> path = _QDAliasCopyPath(db, dataContainer).ok();
  if (path || !dataContainer)
    push(SandboxContainerKey::SigningIdentifier, stringCharacters(db, signingIdentifier), path);
}

void _QDPushIdentifierToContainerURLMapping(std::string_view signingIdentifier, const URL& dataContainer) {
  if (dataContainer.fileSystemPath())
    push(SandboxContainerKey::SigningIdentifier, signingIdentifier, dataContainer.path());
}

void _QDPushContainerMapping_RBDictionaryApplier(std::string_view group, const Value& path) {
  if (path.string()) push(SandboxContainerKey::ApplicationGroup, group, *path.string());
}

void pushGroupContainerMappings(const Dictionary& groupContainers) {
  for (const auto& [group, path] : groupContainers) _QDPushContainerMapping_RBDictionaryApplier(group, path);
}

void _QDPopulateSandBoxContainerMap(const QDDatabase& db) {
  enumerateBundles(db, [&](BundleUnit, const QDBundleData& bundle) {
    if (!isPlaceholder(bundle)) pushContainersOf(db, bundle);
  });
  enumeratePlugins(db, [&](PluginUnit, const QDPluginData& plugin) { pushContainersOf(db, plugin); });
}

}  // namespace quodra
