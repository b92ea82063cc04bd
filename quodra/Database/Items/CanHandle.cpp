/*
 * Decides whether one given bundle handles a node, a URL or a scheme. A file URL is resolved to
 * its node and put to the binding evaluator for that bundle alone; another URL is judged by
 * searching the bundle's claims for its scheme. A failed lookup on either path comes out as false,
 * so a caller cannot tell it from a refusal.
 */
#include <algorithm>

#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Items/CanHandle.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Strings.h>

namespace quodra {

bool _QDCanBundleHandleNode(QDContext& context, BundleUnit bundle, const FSNode& node, Roles roles) {
  if (!bundle) return false;  // To the evaluator that would mean any bundle.
  BindingOptions options = BindingOption::SkipNodeCheck;
  options.set(BindingOption::IgnoreCreator, _QDGetBundleClassForNode(&context, node) == QDBundleClass::Application);
  const Result<QDBinding> binding = _QDGetBindingForNodeWithBundle(context, node, bundle, roles, options);
  if (!binding) return false;
  return binding->claim || (binding->bundleData && binding->bundleData->_bundleFlags.has(BundleFlag::Wildcard));
}

bool _QDCanBundleHandleURL(QDContext& context, BundleUnit bundle, const URL& url, Roles roles) {
  if (!url.isFileURL()) return url.scheme() && _QDCanBundleHandleURLScheme(context, bundle, *url.scheme(), roles);
  const Result<FSNode> node = FSNode::createWithURL(url, FSNodeFlag::Resolve);
  return node && _QDCanBundleHandleNode(context, bundle, *node, roles);
}

bool _QDCanBundleHandleURLScheme(const QDContext& context, BundleUnit bundle, std::string_view scheme, Roles roles) {
  const QDDatabase& db = context.db();
  const QDBundleData* record = _QDBundleGet(db, bundle);
  // A scheme that has no string in the database cannot stand in a claim's list, so the search then
  // ends before a claim is read. Otherwise StringRefs are compared, not text.
  const StringRef wanted = findBindingString(db, QDBindingMapID::URLScheme, scheme);
  if (!record || !wanted) return false;
  for (const ClaimUnit unit : arrayValues<ClaimUnit>(db, record->claims)) {
    const QDClaimData* claim = _QDClaimGet(db, unit);
    if (!claim || !claim->roles().has(roles)) continue;
    const std::span<const StringRef> schemes = bindingListValues(db, claim->bindings, QDBindingMapID::URLScheme);
    if (std::find(schemes.begin(), schemes.end(), wanted) != schemes.end()) return true;
  }
  return false;
}

}  // namespace quodra
