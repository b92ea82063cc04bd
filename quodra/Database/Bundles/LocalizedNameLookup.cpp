#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Bundles/LocalizedNameLookup.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

struct Finding {
  std::optional<std::string> name;
  std::optional<FSNode> node;  // Of a bundle that has no name.
};

Finding findPluginName(QDDatabase& db, const LocalizedNameRequest& request) {
  const Result<PluginUnit> unit =
      _QDPluginFindWithInfo(db, {.uuid = request.pluginUUID, .identifier = request.identifier, .allowOverride = true});
  if (!unit) return {};
  if (auto name = _QDPluginCopyLocalizedName(db, *unit, request.shortNameOnly, request.preferredLocalizations))
    return {std::move(*name), std::nullopt};
  return {std::nullopt, _QDAliasCopyResolvedNode(db, _QDGetPlugin(db, *unit)->bundleAlias).ok()};
}

Finding findApplicationName(const QDContext& context, const LocalizedNameRequest& request,
                            const std::optional<FoundApplication>& found) {
  if (!request.identifier) return {};
  const bool isSystemPlaceholder = request.bundleType == itemTypes::kSystemAppPlaceholder;
  const NameRequest wanted{request.context, request.shortNameOnly, request.preferredLocalizations};
  // Neither search looks the identifier up itself: the found record gives its string, or it is looked up once for
  // both. A client that remembers its answers by identifier finds them without the string.
  const bool isFoundIdentifier =
      found && !isSystemPlaceholder && stringCharacters(context.db(), found->exactIdentifier) == *request.identifier;
  const StringRef storedIdentifier = isFoundIdentifier ? found->exactIdentifier
                                     : isDaemonClient()
                                         ? StringRef()
                                         : _QDDatabaseGetStringForRBString(context.db(), *request.identifier, Fold::No);

  Finding finding;
  for (const bool placeholder : {true, false}) {
    BundleCriteria criteria{
        .identifier = *request.identifier,
        .match = IdentifierMatch::Exact,
        .bundleClass = isSystemPlaceholder ? QDBundleClass::SystemPlaceholder : QDBundleClass::Application,
        .options = BundleLookupOption::SkipNodeCheck,
        .storedIdentifier = storedIdentifier};
    criteria.options.set(BundleLookupOption::Placeholders, placeholder);
    const bool isFound = found && !isSystemPlaceholder && found->isPlaceholder == placeholder;
    const Result<BundleUnit> unit = isFound ? found->unit : _QDBundleFindWithInfo(context, criteria);
    if (!unit) continue;
    // Without a node the name comes without an extension.
    finding.name = _QDBundleGetLocalizedName(context.db(), *unit, nullptr, wanted).ok();
    if (finding.name) break;
    if (auto node = _QDBundleCopyOrCheckNode(context.db(), *unit)) finding.node = std::move(*node);
  }
  return finding;
}

bool isAnswerable(const LocalizedNameRequest& request) {
  return request.bundleType && (request.identifier || request.pluginUUID);
}

bool isPlugin(const LocalizedNameRequest& request) { return request.bundleType == itemTypes::kPlugin; }

Finding find(const QDContext& context, const LocalizedNameRequest& request,
             const std::optional<FoundApplication>& found) {
  return isPlugin(request) ? findPluginName(context.db(), request) : findApplicationName(context, request, found);
}

std::optional<std::string> nameOf(Finding finding, const LocalizedNameRequest& request) {
  if (finding.name) return std::move(finding.name);
  if (finding.node && !request.context) return std::string(deletingPathExtension(finding.node->name()));
  QD_LOG_NOTICE(kDefaultLog, "Cannot get localizedName for %@ %@ %@", isPlugin(request) ? "plugin" : "bundle",
                request.identifier, request.pluginUUID);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> _QDServer_GetLocalizedName(const LocalizedNameRequest& request) {
  Finding finding = asDatabaseReader([&]() -> Finding {
    if (!isAnswerable(request)) return {};
    const Result<QDContext> context = _QDContextInit();
    if (!context) return {};
    return find(*context, request, std::nullopt);
  });
  return nameOf(std::move(finding), request);
}

std::optional<std::string> _QDServer_GetLocalizedName(const QDContext& context, const LocalizedNameRequest& request,
                                                      std::optional<FoundApplication> found) {
  return nameOf(isAnswerable(request) ? find(context, request, found) : Finding(), request);
}

}  // namespace quodra
