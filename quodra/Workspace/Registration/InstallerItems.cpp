#include <algorithm>

#include <quodra/Base/CrashMessage.h>
#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Info/Plugins/PluginRegistration.h>
#include <quodra/Info/Registration.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Workspace/Registration/InstallationIdentifiers.h>
#include <quodra/Workspace/Registration/InstallerItems.h>

namespace quodra {

bool isApplicationItemType(std::string_view type) {
  using namespace itemTypes;
  constexpr std::string_view kTypes[] = {kUser, kSystem, kTarrow, kInternal, kSystemAppPlaceholder, kVPNPlugin};
  return std::ranges::count(kTypes, type) != 0;
}

std::optional<Dictionary> parallelPlaceholderItem(const Dictionary& item) {
  const Value& path = item[itemKeys::kParallelPlaceholderPath];
  if (!path.string()) return std::nullopt;
  Dictionary placeholder = item;
  placeholder.merge(item[itemKeys::kParallelPlaceholder].entries());
  placeholder.merge(
      {{itemKeys::kPath, path}, {itemKeys::kIsPlaceholder, true}, {itemKeys::kIsParallelPlaceholder, true}});
  return placeholder;
}

Result<> registerApplicationWithDictionary(const Dictionary& item, RegistrationOptions options) {
  const std::string* path = item[itemKeys::kPath].string();
  if (!path) return fail(Status::BadParameter);
  const bool isPlaceholder = _QDGetBooleanFromDict(item, itemKeys::kIsPlaceholder);
  // What "Quodra: registering %@%@ for %@" would make, put together without the formatter for each application.
  std::string message = "Quodra: registering ";
  if (_QDGetBooleanFromDict(item, itemKeys::kIsParallelPlaceholder)) message += "(parallel)";
  message += isPlaceholder ? "placeholder for " : "app bundle for ";
  message += item[kRBBundleIdentifierKey].description();
  _QDSetCrashMessage(message);

  // A bundle that is kept open lends its URL, with what has been learnt of its file already. One that is read ahead is
  // kept open at the very path that its item names, so the URL is made only when none is found there.
  std::optional<Bundle> kept = Bundle::keptOpenAt(*path);
  std::optional<URL> url;
  if (!kept) {
    url = URL::file(*path, true);
    kept = Bundle::keptOpen(*url);
  }
  const FSNode node = QD_TRY(FSNodeCreateWithURL(kept ? kept->url() : *url));
  QDContext context = QD_TRY(_QDContextInit());
  options.set(RegistrationOption::UpdateContext);
  if (!options.has(RegistrationOption::IfModified)) options.set(RegistrationOption::Force);
  const FoundBundle found = QD_TRY(_QDFindOrRegisterBundleNode(context, node, std::nullopt, options, &item));
  if (!isPlaceholder) generateIdentifiersForInstallation(context, found.unit);
  _QDClearCrashMessage();
  return {};
}

Result<> _QDRegisterPluginWithInfo(const URL& url, const Dictionary* info) {
  const std::vector<PluginUnit> registered = _QDCopyPluginsWithURL(url, PluginLocation::AtURL);
  const FSNode node = QD_TRY(FSNodeCreateWithURL(url));
  QDContext context = QD_TRY(_QDContextInit());
  return _QDRegisterPluginNode(context, node, info, {},
                               registered.empty() ? std::nullopt : std::optional(registered.front()));
}

Result<> _QDUnregisterPluginsAtURL(const URL& url) {
  const std::vector<PluginUnit> registered = _QDCopyPluginsWithURL(url, PluginLocation::AtURL);
  if (registered.empty()) return fail(Status::NoRecord);
  for (const PluginUnit unit : registered) QD_TRY(_QDUnregisterPlugin(unit));
  return {};
}

}  // namespace quodra
