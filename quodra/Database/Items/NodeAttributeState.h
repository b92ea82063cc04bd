// What several attributes of one node have in common, worked out once and only if one of them asks. It belongs to the
// call that makes it, and points into the image.
#pragma once

#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Items/NodeAttributes.h>

namespace quodra {

class QDNodeAttributeStateCache {
 public:
  QDNodeAttributeStateCache(const QDContext& context, const FSNode& node, const AttributeRequest& request)
      : context(context), node(node), request(request) {}

  const Result<QDTypeData>& typeData();
  // NoRecord when nothing handles the node.
  const Result<QDBinding>& binding();
  // Nothing without a binding, or when the handler has left the disk.
  std::optional<FSNode> handlerNode();
  // Null when the node is not known to be a registered bundle.
  const QDBundleData* ownBundle() const;

  const QDContext& context;
  const FSNode& node;
  const AttributeRequest request;

 private:
  Result<QDBinding> bind();

  std::optional<Result<QDTypeData>> _typeData;
  std::optional<Result<QDBinding>> _binding;
};

}  // namespace quodra
