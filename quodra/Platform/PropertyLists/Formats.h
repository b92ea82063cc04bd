// The two formats behind PropertyList.h, for this folder only.
#pragma once

#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra {

inline constexpr char kNestedTooDeeply[] = "Collections are nested too deeply.";
inline constexpr char kRootIsNoDictionary[] = "The root is not a dictionary.";

Result<Value> requireDictionary(Value root);

// XML has no way to write most control characters, so a string holds "<?character 8?>" in the place of U+0008.
inline constexpr std::string_view kCharacterInstruction = "character";

Result<Value> readXMLPropertyList(ByteView bytes);

bool isBinaryPropertyList(ByteView bytes);
Result<Value> readBinaryPropertyList(ByteView bytes);
Result<std::vector<std::string>> readBinaryPropertyListKeys(ByteView bytes);
Result<Value> readBinaryPropertyListValue(ByteView bytes, std::string_view key);
Result<std::vector<Value>> readBinaryPropertyListValues(ByteView bytes, std::span<const std::string_view> keys);

// The writers are given only what has been checked to be a property list.
Bytes writeXMLPropertyList(const Value& root);
Bytes writeBinaryPropertyList(const Value& root);
Bytes writeBinaryPropertyList(const Value& root, StringRespelling respell, bool& respelled);

}  // namespace quodra
