#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Info/Plugins/PluginRegistration.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Server/Seeding/InstalledItem.h>
#include <quodra/Workspace/Registration/InstallerItems.h>

namespace quodra {
namespace {

Result<> registerNewPlugin(const URL& url, const Dictionary& info) {
  QDContext context = QD_TRY(_QDContextInit());
  return _QDRegisterPluginNode(context, QD_TRY(FSNodeCreateWithURL(url)), &info, {}, PluginUnit());
}

}  // namespace

std::optional<InstalledItem> InstalledItem::from(const Dictionary& entries) {
  const std::string* path = entries[itemKeys::kPath].string();
  std::string type = entries[itemKeys::kApplicationType].copyString().value_or("");
  std::string identifier = entries[kRBBundleIdentifierKey].copyString().value_or("");
  if (!path || (identifier.empty() && type != itemTypes::kFramework)) return std::nullopt;
  return InstalledItem(entries, std::move(type), std::move(identifier), *path);
}

const URL& InstalledItem::url() const {
  if (!_url) _url = URL::file(path, true);
  return *_url;
}

std::optional<InstalledItem> InstalledItem::parallelPlaceholder() const {
  const std::optional<Dictionary> placeholder = parallelPlaceholderItem(entries);
  return placeholder ? from(*placeholder) : std::nullopt;
}

Result<> InstalledItem::registerAsPlugin(Record record) const {
  _QDLogStepStart(LogStep::Register, identifier, "registering app extension");
  const Dictionary info{{identifier, entries}};
  Result<> registered =
      record == Record::IsNew ? registerNewPlugin(url(), info) : _QDRegisterPluginWithInfo(url(), &info);
  _QDLogStepFinished(LogStep::Register, registered.has_value(), identifier, "registered app extension");
  return registered;
}

}  // namespace quodra
