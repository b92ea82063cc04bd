// The part of an information property list that describes an extension or an extension point. Any thread.
#pragma once

#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr std::string_view kHYExtensionKey = "HYExtension";
inline constexpr std::string_view kHYExtensionAttributesKey = "HYExtensionAttributes";

// Each of these five may stand in the extension's dictionary or in its attributes.
inline constexpr std::string_view kHYExtensionIdentifierKey = "HYExtensionIdentifier";
inline constexpr std::string_view kHYExtensionVersionKey = "HYExtensionVersion";
inline constexpr std::string_view kHYExtensionPointIdentifierKey = "HYExtensionPointIdentifier";
inline constexpr std::string_view kHYExtensionPointNameKey = "HYExtensionPointName";
inline constexpr std::string_view kHYExtensionPointVersionKey = "HYExtensionPointVersion";

// The string under `key`, or absent. The name says which of the two places counts when both have one.
Value extensionOrAttributeString(const Value& extension, std::string_view key);
Value attributeOrExtensionString(const Value& extension, std::string_view key);

// The plug-in's dictionary with `version` among its extension's attributes, unless they have a version already.
Dictionary qd_insertExtensionPointVersion(Dictionary plugin, const std::string& version);

}  // namespace quodra
