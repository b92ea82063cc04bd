/*
 * Reads a file's content type attribute as an identifier and looks that up among the active types
 * of the context's database. An error in reading the attribute is passed on; a failed lookup
 * becomes NotFound.
 */
#include <quodra/Database/Items/NodeAttributes.h>
#include <quodra/Database/Types/NodeType.h>

namespace quodra {

Result<std::string> _GXTypeGetHYStringIdentifierForNode(QDContext& context, const FSNode& node) {
  return *QD_TRY(_QDCopyNodeAttribute(context, node, kQDItemContentType)).string();
}

Result<FoundType> _GXTypeGetIdentifierForNode(QDContext& context, const FSNode& node) {
  const std::string identifier = QD_TRY(_GXTypeGetHYStringIdentifierForNode(context, node));
  const FoundType type = _GXGetActiveTypeForRBStringIdentifier(context.db(), identifier);
  if (!type) return fail(Status::NotFound);
  return type;
}

}  // namespace quodra
