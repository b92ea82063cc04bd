// Plain functions that describe an item from what is known of it: its attributes, the extension of its name, and its
// kind. Any thread may call these.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <quodra/Base/Text/OSType.h>
#include <quodra/Database/Records/Roles.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Attributes are not read or written through these: BadParameter without an item or a name, else Unimplemented.
Result<Value> QDCopyItemAttribute(const std::optional<URL>& item, Roles roles, std::string_view attribute);
Result<Dictionary> QDCopyItemAttributes(const std::optional<URL>& item, Roles roles,
                                        std::optional<std::span<const std::string>> attributes);
Result<> QDSetItemAttribute();

// Where the extension of the file name begins, in UTF-16 units, or -1 when it has none. The name is one path
// component, so a "/" in it is part of the name.
Result<int32_t> QDGetExtensionInfo(std::u16string_view name);

// The kind of an item that has these codes or this extension; a creator names the application only in the second.
Result<std::string> QDCopyKindStringForTypeInfo(OSType type, OSType creator, std::string_view extension);
Result<std::string> _QDCopyKindStringForInfo(OSType type, OSType creator, std::string_view extension);
// The kind, for people, of an item of that MIME type.
Result<std::string> QDCopyKindStringForMIMEType(std::string_view mimeType);

}  // namespace quodra
