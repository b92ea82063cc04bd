/*
 * Checks its arguments and hands on what it can. The attribute functions only tell bad arguments
 * from unimplemented requests. The extension is found by scanning the name, and the three kind
 * functions each fill in the fields they know of one shared lookup, telling it whether the creator
 * counts.
 */
#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Items/KindStrings.h>
#include <quodra/Workspace/Functions/ItemInformation.h>

namespace quodra {

Result<Value> QDCopyItemAttribute(const std::optional<URL>& item, Roles, std::string_view attribute) {
  if (!item || attribute.empty()) return fail(Status::BadParameter);
  return fail(Status::Unimplemented);
}

Result<Dictionary> QDCopyItemAttributes(const std::optional<URL>& item, Roles,
                                        std::optional<std::span<const std::string>> attributes) {
  // A missing list is a bad parameter; an empty list is not, and gets Unimplemented.
  if (!item || !attributes) return fail(Status::BadParameter);
  return fail(Status::Unimplemented);
}

Result<> QDSetItemAttribute() { return fail(Status::BadParameter); }

Result<int32_t> QDGetExtensionInfo(std::u16string_view name) {
  // The extension follows the last dot, which neither starts the name nor is followed by a space.
  const size_t dot = name.rfind(u'.');
  // "a.tar.gz" has its last dot at 5 and gives 6, while "notes.", ".profile" and "Dr. Smith" all
  // give -1.
  if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == name.size() ||
      name.find(u' ', dot) != std::u16string_view::npos)
    return -1;
  return static_cast<int32_t>(dot + 1);
}

// The creator is passed along, but UseCreator::No keeps it from naming the application.
Result<std::string> QDCopyKindStringForTypeInfo(OSType type, OSType creator, std::string_view extension) {
  return _QDCopyKindStringForTypeInfoCommon({.typeCode = type, .creator = creator, .extension = extension},
                                            UseCreator::No);
}

Result<std::string> _QDCopyKindStringForInfo(OSType type, OSType creator, std::string_view extension) {
  return _QDCopyKindStringForTypeInfoCommon({.typeCode = type, .creator = creator, .extension = extension},
                                            UseCreator::Yes);
}

Result<std::string> QDCopyKindStringForMIMEType(std::string_view mimeType) {
  return _QDCopyKindStringForTypeInfoCommon({.mimeType = mimeType}, UseCreator::No);
}

}  // namespace quodra
