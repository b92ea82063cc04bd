// The evaluator's entry points for an item on the disk.
#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Items/ItemInfo.h>

namespace quodra {

// A failure to read the node's type data is returned at once, and no handler is looked for. The
// options count twice: in settling the type and in the search.
Result<QDBinding> _QDGetBindingForNode(QDContext& context, const FSNode& node, std::string_view mimeType, Roles roles,
                                       QDBundleClass bundleClass, BindingOptions options) {
  const QDTypeData data = QD_TRY(_QDTypeDataInitForNode(context, node, mimeType, options));
  return _QDGetBinding(context, _QDGetTypePortfolioForNode(context.db(), data), {roles, bundleClass, options});
}

Result<QDBinding> _QDGetBindingForNodeWithBundle(QDContext& context, const FSNode& node, BundleUnit bundle, Roles roles,
                                                 BindingOptions options) {
  // The options are not passed on here, so one such as OnlyExtension reaches the search for a
  // handler but not this step.
  const QDTypeData data = QD_TRY(_QDTypeDataInitForNode(context, node));
  return _QDGetBinding(context, _QDGetTypePortfolioForNode(context.db(), data),
                       {roles, QDBundleClass::None, options, bundle});
}

}  // namespace quodra
