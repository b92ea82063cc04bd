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
  // The search need not look the identifier up when the found record gives its string.
  const bool usesFound = found && !isSystemPlaceholder;
  const StringRef storedIdentifier =
      usesFound && stringCharacters(context.db(), found->exactIdentifier) == *request.identifier
          ? found->exactIdentifier
          : StringRef();
  const BundleCriteria criteria{
      .identifier = *request.identifier,
      .match = IdentifierMatch::Exact,
      .bundleClass = isSystemPlaceholder ? QDBundleClass::SystemPlaceholder : QDBundleClass::Application,
      .options = BundleLookupOption::SkipNodeCheck,
      .storedIdentifier = storedIdentifier};
  // Without a record found by the caller, one pass over the bundles bound to the identifier finds both kinds.
  const std::optional<BundlesOfBothKinds> both =
      usesFound ? std::nullopt : std::optional(_QDBundleFindOfBothKinds(context, criteria));

  Finding finding;
  for (const bool placeholder : {true, false}) {
    BundleUnit unit;
    if (both) {
      unit = placeholder ? both->placeholder : both->other;
    } else if (found->isPlaceholder == placeholder) {
      unit = found->unit;
    } else {
      BundleCriteria kind = criteria;
      kind.options.set(BundleLookupOption::Placeholders, placeholder);
      unit = _QDBundleFindWithInfo(context, kind).value_or(BundleUnit());
    }
    if (!unit) continue;
    // Without a node the name comes without an extension.
    finding.name = _QDBundleGetLocalizedName(context.db(), unit, nullptr, wanted).ok();
    if (finding.name) break;
    if (auto node = _QDBundleCopyOrCheckNode(context.db(), unit)) finding.node = std::move(*node);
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
