/*
 * Keeps the registry in the test's own process. The constructor clears the server setting first
 * and then resets the server state. From there install() puts a bundle on disk and hands the
 * result to registerBundle(), while record() and text() read back what was stored.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Registration.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {

FSNode nodeAt(std::string_view path) { return must(FSNode::createWithFileSystemRepresentation(fixturePath(path))); }

LocalRegistry::LocalRegistry() {
  _QDDefaults::sharedInstance().setHasServer(false);
  must(_QDResetServer());
}

InstalledBundle LocalRegistry::install(const BundleBuilder& bundle, std::string_view type) {
  const BuiltBundle built = bundle.putInstalled(type);
  return {built, must(registerBundle(built))};
}

Result<BundleUnit> LocalRegistry::registerBundle(const BuiltBundle& bundle, RegistrationOptions options) {
  // Held in a local so that the context stays open until the registration has returned.
  QDContext context = openContext();
  return QD_TRY(_QDFindOrRegisterBundleNode(context, nodeAt(bundle.path), std::nullopt, options, &bundle.item)).unit;
}

QDBundleData LocalRegistry::record(BundleUnit unit) {
  const std::optional<QDBundleData> bundle = copyBundle(db(), unit);
  // endTest() throws, so an empty optional never reaches the dereference below.
  if (!bundle) endTest(__FILE__, __LINE__, format("Bundle unit %u has no record.", unit.value));
  return *bundle;
}

std::string LocalRegistry::text(StringRef string) { return copyString(db(), string).value_or(""); }

}  // namespace quodra::test
