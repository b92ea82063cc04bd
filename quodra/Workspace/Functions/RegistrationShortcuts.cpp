/*
 * Gives the registrar's calls a simpler form, by URL or identifier. Each function makes what its
 * call needs, a node, a context or both, and returns at the first of these that fails. The outcome
 * of the registrar's own work then goes through withStatusError. No state is kept between calls.
 */
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/Unregistration.h>
#include <quodra/Info/Libraries.h>
#include <quodra/Info/Plugins/ExtensionPoints.h>
#include <quodra/Info/Plugins/PluginRegistration.h>
#include <quodra/Info/Registration.h>
#include <quodra/Workspace/Functions/RegistrationShortcuts.h>

namespace quodra {

Result<> QDRegisterURL(const URL& url, bool update) {
  return _QDRegisterURLWithOptions(url, update ? RegistrationOption::Force : RegistrationOptions());
}

Result<> QDRegisterFileRef() { return fail(Status::Unimplemented); }

Result<> _QDRegisterURLWithOptions(const URL& url, RegistrationOptions options) {
  const FSNode node = QD_TRY(FSNodeCreateWithURL(url));
  return withStatusError(_QDRegisterNode(node, options));
}

Result<> _QDUnregisterURL(const URL& url) {
  QDContext context = QD_TRY(_QDContextInit());
  const FSNode node = QD_TRY(FSNodeCreateWithURL(url));
  return withStatusError(_QDUnregisterBundleNode(context, node, RegistrationOption::UpdateContext));
}

Result<> _QDRegisterExtensionPointInfo(const std::string& identifier, const Dictionary& info) {
  return withStatusError(_QDRegisterExtensionPoint(nullptr, {}, identifier, info));
}

Result<> _QDRegisterPluginURL(const URL& url) {
  // Tested before anything else, so that a URL without a path gives BadParameter and not an error
  // from making the node or the context.
  if (!url.fileSystemPath()) return fail(Status::BadParameter);
  const FSNode node = QD_TRY(FSNodeCreateWithURL(url));
  QDContext context = QD_TRY(_QDContextInit());
  return withStatusError(_QDRegisterPluginNode(context, node, nullptr));
}

Result<> _QDRegisterLibraryBundle(std::string_view libraryIdentifier, RegistrationOptions options) {
  QDContext context = QD_TRY(_QDContextInit());
  return withStatusError(_QDRegisterLibrary(context, libraryIdentifier, options));
}

Result<> _QDUnregisterPluginsInDirectory(const URL& url) {
  // Starts as success, so a folder without plug-ins succeeds. Each failure replaces the one
  // before, and a later success does not clear it: if the first and second of three plug-ins fail,
  // the second's error is returned.
  Result<> outcome;
  for (const PluginUnit unit : _QDCopyPluginsWithURL(url, PluginLocation::AtOrBelowURL)) {
    if (Result<> removed = withStatusError(_QDUnregisterPlugin(unit)); !removed) outcome = std::move(removed);
  }
  return outcome;
}

}  // namespace quodra
