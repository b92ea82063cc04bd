/*
 * Reads and stores the architecture chosen for an application. Both public functions take the same
 * path: the URL becomes a node, the node leads to the bundle's identifier in the database, and
 * identifier, node and running architecture together address the preference. The reader hands its
 * preferences state down the whole path, while the writer uses the default state and so may
 * register the application on the way.
 */
#include <quodra/Base/Bundles/Processor.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Registration.h>
#include <quodra/Workspace/Functions/ArchitecturePreferences.h>

namespace quodra {
namespace {

// Only the default state may register the application.
Result<std::string> _QDCopyBundleIdentifierForApplicationNodeForArchitecturePreference(const FSNode& node,
                                                                                       int preferencesState) {
  QDContext context = QD_TRY(_QDContextInit());
  // Tested before the registration below, so an item of another class is turned away without being
  // registered.
  if (_QDGetBundleClassForNode(&context, node) != QDBundleClass::Application) return fail(Status::NotRegistrable);
  BundleUnit unit;
  if (preferencesState == kPrefsStateDefault) {
    const RegistrationOptions options = RegistrationOption::UpdateContext | RegistrationOption::PlainURL;
    unit = QD_TRY(withStatusError(
                      _QDFindOrRegisterBundleNode(context, node, QDBundleClass::Application, options, nullptr)))
               .unit;
  } else {
    // A lookup only: an application that the database doesn't know fails here instead of being
    // added.
    unit = QD_TRY(withStatusError(_QDBundleFindWithNode(context, node)));
  }
  const std::optional<QDBundleData> record = copyBundle(context.db(), unit);
  // The node's class isn't enough. The record must carry the application flag as well and must not
  // be an alias.
  if (!record || !record->_itemFlags.has(ItemFlag::Application) || record->_itemFlags.has(ItemFlag::Alias))
    return fail(Status::NotRegistrable);
  // A record without an identifier gives empty text, not a failure; the preference is then
  // addressed by that and the node.
  return copyString(context.db(), record->exactIdentifier).value_or("");
}

Result<FSNode> applicationNode(const URL& application) {
  if (!application.isFileURL()) return fail(Status::BadParameter);
  return FSNodeCreateWithURL(application);
}

}  // namespace

Result<std::string> _QDCopyArchitecturePreferenceForApplicationURL(const URL& application, int preferencesState) {
  const FSNode node = QD_TRY(applicationNode(application));
  const std::string identifier =
      QD_TRY(_QDCopyBundleIdentifierForApplicationNodeForArchitecturePreference(node, preferencesState));
  const std::optional<std::string_view> running = _QDGetCPUArchitecture();
  if (!running) return fail(Status::GenericFailure);

  Result<std::string_view> chosen =
      _QDPrefsGetApplicationArchitectureForCPUArchitecture(identifier, node, *running, preferencesState);
  // Only NoValue leads to the second question; any other failure is returned as it is. On x86_64
  // with a choice stored just for i386, the first call gives NoValue and the second gives the
  // stored choice.
  if (chosen.is(Status::NoValue) && *running == "x86_64")
    chosen = _QDPrefsGetApplicationArchitectureForCPUArchitecture(identifier, node, "i386", preferencesState);
  return std::string(QD_TRY(chosen));
}

Result<> _QDSetArchitecturePreferenceForApplicationURL(const URL& application,
                                                       std::optional<std::string_view> architecture) {
  const FSNode node = QD_TRY(applicationNode(application));
  const std::string identifier =
      QD_TRY(_QDCopyBundleIdentifierForApplicationNodeForArchitecturePreference(node, kPrefsStateDefault));
  const std::optional<std::string_view> running = _QDGetCPUArchitecture();
  if (!running) return fail(Status::GenericFailure);
  // Only the running architecture is passed, so the writer has no counterpart to the reader's
  // fallback to i386.
  return _QDPrefsSetApplicationArchitectureForCPUArchitecture(identifier, node, *running, architecture);
}

}  // namespace quodra
