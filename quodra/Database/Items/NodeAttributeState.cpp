/*
 * Fills the per-node cache on demand: binding() builds on typeData(), and handlerNode() on
 * binding(). Failures are stored like successes, so a failed lookup is not repeated within the
 * same state.
 */
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Database/Items/NodeAttributeState.h>
#include <quodra/Database/Types/TypeLookup.h>

namespace quodra {

const Result<QDTypeData>& QDNodeAttributeStateCache::typeData() {
  if (!_typeData) _typeData.emplace(_QDTypeDataInitForNode(context, node, {}, request.options));
  return *_typeData;
}

const Result<QDBinding>& QDNodeAttributeStateCache::binding() {
  if (!_binding) _binding.emplace(bind());
  return *_binding;
}

// Without type data there is nothing to bind, and that error becomes the binding's own. A node
// with a known bundle and an application type is bound for the Shell role at most, with the
// options meant for applications.
Result<QDBinding> QDNodeAttributeStateCache::bind() {
  if (!typeData()) return fail(typeData().error());
  const QDDatabase& db = context.db();
  const QDTypePortfolio item = _QDGetTypePortfolioForNode(db, *typeData());
  const bool isApplication =
      request.bundle && item.type && _GXTypeConformsTo(db, item.type, _GXTypeGetTypeApplication(db));
  if (!isApplication) return _QDGetBinding(context, item, {.roles = request.roles});
  return _QDGetBinding(context, item, {.roles = request.roles & Role::Shell, .options = kApplicationBindingOptions});
}

// Only the binding is cached; the handler's node is looked up again at each call.
std::optional<FSNode> QDNodeAttributeStateCache::handlerNode() {
  if (!binding()) return std::nullopt;
  return _QDBundleCopyOrCheckNode(context.db(), binding()->bundle).ok();
}

const QDBundleData* QDNodeAttributeStateCache::ownBundle() const { return _QDBundleGet(context.db(), request.bundle); }

}  // namespace quodra
