// What can be said of a type identifier ("public.jpeg") from its text alone. Any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// Two or more components joined by single dots. Each is made of ASCII letters, digits and hyphens, and neither begins
// nor ends with a hyphen.
QD_EXPORT bool _GXTypeIdentifierIsValid(std::string_view identifier);

// Whether something follows a leading "dyn.", in any case. The identifier need not be valid.
QD_EXPORT bool _GXTypeIdentifierIsDynamic(std::string_view identifier);

// Valid and dynamic.
QD_EXPORT bool GXTypeIsDynamic(std::string_view identifier);

// Valid and not dynamic, so that a bundle may declare it.
QD_EXPORT bool _GXTypeIdentifierIsDeclarable(std::string_view identifier);

// Identifiers are equal without regard to case, and equal ones hash alike.
QD_EXPORT bool GXTypeEqual(std::string_view a, std::string_view b);
QD_EXPORT uint32_t _GXTypeHash(std::string_view identifier);

}  // namespace quodra
