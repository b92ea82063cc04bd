/*
 * Finds one application for a MIME type, a URL or a bundle description and answers its file URL.
 * Each single-application lookup opens a context, gets a binding or a bundle unit from the
 * database, and turns that into a node whose URL it returns. A failed step passes its status
 * straight to the caller, except for the shell lookup of an application, which falls back to the
 * application itself. The lookup that answers several URLs delegates the work and drops the
 * status.
 */
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Workspace/Functions/ApplicationLookup.h>
#include <quodra/Workspace/Functions/ApplicationURLs.h>

namespace quodra {
namespace {

constexpr OSType kUnknownCreator = 0x3F3F3F3F;  // "????"

// A binding may come without claim data. It then has an empty delegate, which
// QDGetApplicationForURL takes as none.
StringRef delegateOf(const QDBinding& binding) {
  return binding.claimData ? binding.claimData->libraryDelegate : StringRef();
}

Result<FSNode> nodeOfBinding(QDContext& context, const QDBinding& binding, CheckNode check) {
  return withStatusError(_QDBundleCopyOrCheckNode(context.db(), binding.bundle, delegateOf(binding), check));
}

}  // namespace

Result<URL> QDCopyApplicationForMIMEType(std::string_view mimeType, Roles roles) {
  if (mimeType.empty()) return fail(Status::BadParameter);
  QDContext context = QD_TRY(_QDContextInit());
  const QDBinding binding =
      QD_TRY(_QDGetBindingForTypeInfo(context, {.mimeType = mimeType}, roles, QDBundleClass::Application));
  return QD_TRY(nodeOfBinding(context, binding, CheckNode::Yes)).URL();
}

Result<URL> QDGetApplicationForURL(const URL& url, Roles roles) {
  std::optional<FSNode> item;
  // A URL that is no file leaves `item` empty, and that alone picks the scheme branch below. A
  // file URL that yields no node fails here, before a context is opened.
  if (url.isFileURL()) item = QD_TRY(FSNodeCreateWithURL(url));
  QDContext context = QD_TRY(_QDContextInit());

  std::optional<QDBinding> binding;
  std::optional<FSNode> application;
  if (!item) {
    if (!url.scheme() || url.scheme()->empty()) return fail(Status::BadParameter);
    binding = QD_TRY(_QDGetBindingForURLScheme(context, *url.scheme(), roles, QDBundleClass::Application));
  } else if (_QDGetBundleClassForNode(&context, *item) != QDBundleClass::Application) {
    binding = QD_TRY(_QDGetBindingForNode(context, *item, {}, roles, QDBundleClass::Application));
  } else {
    // An application opens itself, unless a shell is asked for and bound to it.
    if (roles.has(Role::Shell)) {
      // Asks for the shell role alone, even when `roles` holds others, so a binding for another
      // role can't displace the application. The result is kept without QD_TRY because a failure
      // here only means that the application opens itself.
      const Result<QDBinding> shell =
          _QDGetBindingForNode(context, *item, {}, Role::Shell, QDBundleClass::Application, kApplicationBindingOptions);
      if (shell && shell->bundle) {
        if (Result<FSNode> node = nodeOfBinding(context, *shell, CheckNode::No)) {
          // Set together, and only once the shell's node is found. Otherwise `binding` stays empty
          // and the delegate check at the end is skipped for an application that opens itself.
          binding = *shell;
          application = *std::move(node);
        }
      }
    }
    if (!application) application = item;
  }
  // Only the scheme and plain file branches arrive without an application, and both have set
  // `binding` or returned, so it can be dereferenced.
  if (!application) application = QD_TRY(nodeOfBinding(context, *binding, CheckNode::No));

  if (binding && delegateOf(*binding)) {
    const QDBundleData* const record = _QDBundleGet(context.db(), binding->bundle);
    if (!record || record->_bundleFlags.has(BundleFlag::LaunchDisabled)) return fail(Status::NoRecord);
  }
  return application->URL();
}

Result<URL> QDFindApplicationForInfo(OSType creator, std::optional<std::string_view> bundleIdentifier,
                                     std::optional<std::string_view> name) {
  if (!name && !bundleIdentifier && (creator == 0 || creator == kUnknownCreator)) return fail(Status::BadParameter);
  QDContext context = QD_TRY(_QDContextInit());
  // A missing identifier goes in as empty text, while a missing name stays absent.
  const BundleUnit unit = QD_TRY(_QDBundleFindWithInfo(context, {.identifier = bundleIdentifier.value_or(""),
                                                                 .name = name,
                                                                 .creator = creator,
                                                                 .bundleClass = QDBundleClass::Application}));
  return QD_TRY(withStatusError(_QDBundleCopyOrCheckNode(context.db(), unit, {}, CheckNode::Yes))).URL();
}

std::optional<std::vector<URL>> QDCopyApplicationURLsForURL(const URL& url, Roles roles) {
  const Result<std::vector<URL>> urls = _QDCopyApplicationURLsForItemURL(url, roles);
  if (!urls) return std::nullopt;
  return *urls;
}

}  // namespace quodra
