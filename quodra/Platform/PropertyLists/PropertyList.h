// Property lists in the XML and binary formats. They hold strings, booleans, numbers, data, dates, arrays and
// dictionaries with string keys. Input is never trusted: whatever it holds, reading takes time and memory in
// proportion to its size. Any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

enum class PropertyListFormat { XML, Binary };

// Collections nest no deeper than this, in what is read and in what is written.
inline constexpr int kPropertyListDepthLimit = 128;

// Reads either format. Fails with `PlatformError::PropertyListCorrupt`.
QD_EXPORT Result<Value> readPropertyList(ByteView bytes);

// Fails with `PlatformError::PropertyListUnwritable` for a value of another kind (null, set, URL, UUID) and for a
// string that is not UTF-8. XML keeps dates to the second, within the years 0 to 9999.
QD_EXPORT Result<Bytes> writePropertyList(const Value& root, PropertyListFormat format);

// Another spelling of a string, absent to keep it as it is.
using StringRespelling = std::optional<std::string> (*)(std::string_view);

// The binary format, with every string, keys included, written as `respell` spells it: the bytes of the list that
// `root` would be with its strings respelled. `respelled` tells whether any string changed.
QD_EXPORT Result<Bytes> writeRespelledPropertyList(const Value& root, StringRespelling respell, bool& respelled);

// For a list whose root is a dictionary: its keys, and the value under one key (absent when there is none), or under
// each of several keys in their order, read in one pass. A binary list is not decoded beyond what is asked for.
QD_EXPORT Result<std::vector<std::string>> readPropertyListKeys(ByteView bytes);
QD_EXPORT Result<Value> readPropertyListValue(ByteView bytes, std::string_view key);
QD_EXPORT Result<std::vector<Value>> readPropertyListValues(ByteView bytes, std::span<const std::string_view> keys);

QD_EXPORT Result<Value> readPropertyListFile(const std::string& path);

// Fails unless the file's root is a dictionary.
QD_EXPORT Result<Dictionary> readDictionaryFile(const std::string& path);

// Replaces the file atomically.
QD_EXPORT Result<> writePropertyListFile(const std::string& path, const Value& root, PropertyListFormat format,
                                         mode_t mode = 0644);

}  // namespace quodra
