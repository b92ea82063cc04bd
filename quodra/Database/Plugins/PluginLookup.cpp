// Which plug-in is meant, and whether it may be offered.

#include <quodra/Base/Logs.h>
#include <quodra/Base/NewsIdentifiers.h>
#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Database/Strings.h>

namespace quodra {
namespace {

bool answersTo(const QDPluginData& plugin, StringRef identifier) {
  return identifier && (identifier == plugin.bundleIdentifier || identifier == plugin.identifier ||
                        identifier == plugin.effectiveIdentifier);
}

// The record of a bound unit, if it is on a mounted volume.
std::optional<QDPluginData> reachablePlugin(QDDatabase& db, PluginUnit unit, std::string_view boundTo) {
  const std::optional<QDPluginData> plugin = copyPlugin(db, unit);
  if (!plugin) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: Failed to find pluginData for plugin %s <unitID:%d>", boundTo, unit.value);
  } else if (!_QDContainerGet(db, plugin->container)) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: Failed to find containerData for plugin %s <unitID:%d>", boundTo, unit.value);
  } else if (isContainerMounted(db, plugin->container)) {
    return plugin;
  }
  return std::nullopt;
}

PluginUnit findWithURL(QDDatabase& db, const URL& url) {
  PluginUnit found;
  if (!url.fileSystemPath()) return found;
  enumeratePlugins(db, [&](PluginUnit unit, const QDPluginData& plugin) {
    if (aliasHasPath(db, plugin.bundleAlias, url.path()) && isContainerMounted(db, plugin.container)) found = unit;
    return found ? Visit::Stop : Visit::Continue;
  });
  return found;
}

PluginUnit findPlugin(QDDatabase& db, const PluginCriteria& criteria) {
  const StringRef identifier = _QDDatabaseGetStringForRBString(db, criteria.identifier.value_or(""), Fold::No);
  const StringRef uuid = _QDDatabaseGetStringForRBString(db, criteria.uuid.value_or(""), Fold::No);
  const auto withIdentifier = boundValues<PluginUnit>(db, QDBindingMapID::PluginBundleID, identifier);
  const auto withUUID = boundValues<PluginUnit>(db, QDBindingMapID::PluginUUID, uuid);
  if (withIdentifier.empty() && withUUID.empty()) return criteria.url ? findWithURL(db, *criteria.url) : PluginUnit();

  const auto candidates = criteria.uuid ? withUUID : withIdentifier;
  PluginUnit found;
  for (const PluginUnit unit : std::vector(candidates.begin(), candidates.end())) {  // Refreshing a container writes.
    const std::optional<QDPluginData> plugin =
        reachablePlugin(db, unit, criteria.uuid ? *criteria.uuid : *criteria.identifier);
    if (!plugin || (criteria.identifier && !answersTo(*plugin, identifier)) || (criteria.uuid && plugin->uuid != uuid))
      continue;
    if (criteria.allowOverride) {
      found = unit;
    } else if (!plugin->flags.has(PluginFlag::IsOverride)) {
      return unit;
    }
  }
  return found;
}

bool isWithinReach(QDDatabase& db, ContainerUnit container) {
  if (_QDContainerGet(db, container)) return isContainerMounted(db, container);
  QD_LOG_NOTICE(kDefaultLog, container ? "ERROR: No container data for plugin" : "ERROR: No container set for plugin");
  return false;
}

bool bundleOffersPlugins(const QDDatabase& db, BundleUnit unit) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle || bundle->_bundleFlags.has(BundleFlag::Placeholder | BundleFlag::HasParallelPlaceholder) ||
      _QDBundleDataIsInUnsupportedLocation(*bundle)) {
    return false;
  }
  if (bundle->_bundleFlags.has(BundleFlag::AlwaysAvailable)) return true;
  // Copied first: the restrictions may have to consult the database.
  const std::string identifier(stringCharacters(db, bundle->exactIdentifier).view());
  Restrictions& restrictions = Restrictions::shared();
  return restrictions.isRatingAllowed(bundle->ratingRank) && !restrictions.isApplicationRestricted(identifier, {});
}

}  // namespace

Result<PluginUnit> _QDPluginFindWithInfo(QDDatabase& db, const PluginCriteria& criteria) {
  const PluginUnit unit = findPlugin(db, criteria);
  if (!unit) return fail(Status::NoRecord);
  return unit;
}

bool pluginIsValid(QDDatabase& db, const QDPluginData& record, std::optional<PluginFilter> filter) {
  const QDPluginData plugin = record;  // Refreshing its container writes.
  if (!isWithinReach(db, plugin.container)) return false;

  const StringCharacters identifier = stringCharacters(db, plugin.identifier);
  if (_QDIsNewsWidgetBundleIdentifier(identifier)) return !Restrictions::shared().isAppExtensionRestricted(identifier);
  if (plugin.flags.has(PluginFlag::HasOverride | PluginFlag::RequiresGarbageCollection)) return false;
  if (filter) {
    const StringCharacters offeredAs =
        plugin.effectiveIdentifier ? stringCharacters(db, plugin.effectiveIdentifier) : identifier;
    if (!(*filter)(offeredAs, plistDictionary(db, plugin.entitlements).entries())) return false;
  }
  return !plugin.containingBundle || bundleOffersPlugins(db, plugin.containingBundle);
}

}  // namespace quodra
