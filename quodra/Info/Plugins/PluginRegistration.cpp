#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Info/Plugins/PluginRecords.h>
#include <quodra/Info/Plugins/PluginRegistration.h>
#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Info/Registration.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// `path` is canonical, as the paths of aliases are.
std::vector<PluginUnit> pluginsWithPath(const QDDatabase& db, std::string_view path, PluginLocation location) {
  std::vector<PluginUnit> units;
  enumeratePlugins(db, [&](PluginUnit unit, const QDPluginData& plugin) {
    const Result<std::string> own = _QDAliasCopyPath(db, plugin.bundleAlias);
    const std::optional<std::string_view> rest = own ? pathRelativeTo(*own, path) : std::nullopt;
    if (rest && (rest->empty() || location == PluginLocation::AtOrBelowURL)) units.push_back(unit);
  });
  std::sort(units.begin(), units.end());
  return units;
}

// Of several items with that identifier, the last.
Result<Dictionary> askInstallerAbout(std::string_view identifier) {
  Dictionary installation;
  enumerateInstalledItems([&](const Result<Dictionary>& item) {
    if (item && textOf((*item)[kRBBundleIdentifierKey]) == identifier) installation.set(identifier, *item);
  }).ignore();
  if (!installation.empty()) return installation;
  QD_LOG_ERROR(kDefaultLog, "Cannot register app extension %@ without Stowline data. Installation dictionary was NULL",
               identifier);
  return fail(Status::BadRecord);
}

BundleUnit enclosingApplication(const QDContext& context, std::string_view pluginPath) {
  constexpr std::string_view kEnding = ".app/";
  const size_t position = pluginPath.rfind(kEnding);
  if (position == std::string_view::npos) return {};
  return FSNodeCreateWithPath(pluginPath.substr(0, position + kEnding.size()), FSNodeFlag::IsDirectory)
      .and_then([&](const FSNode& node) { return _QDBundleFindWithNode(context, node); })
      .value_or(BundleUnit());
}

// A bundle with several extensions has a record for each.
Result<> unregisterPredecessors(QDContext& context, PluginUnit replaced, std::string_view path) {
  QD_TRY(_QDUnregisterBundle(&context, replaced, RegistrationOption::PluginUnit));
  for (const PluginUnit unit : pluginsWithPath(context.db(), path, PluginLocation::AtOrBelowURL)) {
    QD_TRY(_QDUnregisterBundle(&context, unit, RegistrationOption::PluginUnit));
  }
  return {};
}

}  // namespace

Result<> _QDRegisterPluginNode(QDContext& context, const FSNode& node, const Dictionary* installation,
                               RegistrationOptions options, std::optional<PluginUnit> existing) {
  const ContainerUnit container = QD_TRY(_QDContainerFindOrRegisterWithNode(context, node, options));
  if (!existing) existing = _QDPluginFindWithInfo(context.db(), {.url = &node.URL()}).value_or(PluginUnit());
  const QDRegistrationInfo info(RegistrationAction::Plugin, QDBundleClass::Plugin, options, container, *existing);
  const Bytes bookmark = QD_TRY(FSNodeBookmarkDataCreateFromFSNode(node));
  return _QDDispatchRegistration(context, info, bookmark, node.URL(), installation).status();
}

Result<> _QDServerPluginRegistration(QDContext& context, const QDRegistrationInfo& info, ByteView bookmark,
                                     const Dictionary& registrationData, const Dictionary* installation) {
  if (info.action != RegistrationAction::Plugin || bookmark.empty()) return fail(Status::BadRecord);
  const std::string path = QD_TRY(withStatusError(FSNodeBookmarkDataCopyResolvedFSNode(bookmark))).path();
  const std::string_view identifier = textOf(registrationData[kRBBundleIdentifierKey]);
  if (identifier.empty()) {
    QD_LOG_ERROR(kDefaultLog,
                 "Quodra: Asked to register a plugin at path %s with no RBBundleIdentifier in their plist.", path);
    return fail(Status::BadRecord);
  }
  Dictionary installersAnswer;
  if (!installation) installersAnswer = QD_TRY(askInstallerAbout(identifier));

  const PluginUnit replaced(info.bundleUnit);
  const std::optional<QDPluginData> old = copyPlugin(context.db(), replaced);
  const BundleUnit containingBundle = old ? old->containingBundle : enclosingApplication(context, path);
  if (old) QD_TRY(unregisterPredecessors(context, replaced, path));
  return _QDRegisterPlugins(context.db(), info.containerUnit, containingBundle, {{identifier, registrationData}},
                            installation ? *installation : installersAnswer);
}

std::vector<PluginUnit> _QDCopyPluginsWithURL(const URL& url, PluginLocation location) {
  const Result<FSNode> node = FSNodeCreateWithURL(url);
  const Result<QDContext> context = _QDContextInit();
  if (!node || !context) return {};
  return pluginsWithPath(context->db(), node->canonicalPath(), location);
}

Result<> _QDUnregisterPlugin(PluginUnit unit) {
  if (!unit) return fail(Status::BadParameter);
  return _QDUnregisterBundle(nullptr, unit, RegistrationOption::PluginUnit);
}

}  // namespace quodra
