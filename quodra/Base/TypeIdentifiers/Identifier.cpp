#include <quodra/Base/Text/CaseInsensitive.h>
#include <quodra/Base/TypeIdentifiers/Identifier.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {

bool _GXTypeIdentifierIsValid(std::string_view identifier) {
  bool hasDot = false;
  char previous = '.';
  for (const char c : identifier) {
    const bool mayFollow =
        isASCIIAlphanumeric(c) || (c == '-' && previous != '.') || (c == '.' && isASCIIAlphanumeric(previous));
    if (!mayFollow) return false;
    hasDot |= c == '.';
    previous = c;
  }
  return hasDot && isASCIIAlphanumeric(previous);
}

bool _GXTypeIdentifierIsDynamic(std::string_view identifier) {
  constexpr std::string_view kPrefix = "dyn.";
  return identifier.size() > kPrefix.size() && startsWithIgnoringASCIICase(identifier, kPrefix);
}

bool GXTypeIsDynamic(std::string_view identifier) {
  return _GXTypeIdentifierIsDynamic(identifier) && _GXTypeIdentifierIsValid(identifier);
}

bool _GXTypeIdentifierIsDeclarable(std::string_view identifier) {
  return !_GXTypeIdentifierIsDynamic(identifier) && _GXTypeIdentifierIsValid(identifier);
}

bool GXTypeEqual(std::string_view a, std::string_view b) { return equalIgnoringCase(a, b); }

uint32_t _GXTypeHash(std::string_view identifier) { return _XRBStringHashCaseInsensitive(identifier); }

}  // namespace quodra
