// ICU's macros for UTF-8 and UTF-16 are written out in its headers, so nothing here loads ICU; case mapping asks the
// text plug-in.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/TextEngine.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

// Negative for an ill-formed sequence, which is removed too.
UChar32 takeSequence(std::string_view& text) {
  const auto available = static_cast<int32_t>(std::min<size_t>(text.size(), U8_MAX_LENGTH));
  int32_t length = 0;
  UChar32 codePoint = 0;
  U8_NEXT(text.data(), length, available, codePoint);
  text.remove_prefix(static_cast<size_t>(length));
  return codePoint;
}

// Text that ICU cannot take (2 GiB or more) has only its ASCII letters mapped.
std::string mapCase(std::string_view text, TextEngine::CaseMapping mapping, const std::string& locale = {}) {
  if (text.size() > INT32_MAX) return asciiLowercased(text);
  return textEngine().mappedCase(text, mapping, locale).value_or(asciiLowercased(text));
}

}  // namespace

bool isValidUTF8(std::string_view text) {
  if (isASCII(text)) return true;
  while (!text.empty()) {
    if (takeSequence(text) < 0) return false;
  }
  return true;
}

char32_t takeCodePoint(std::string_view& text) {
  const UChar32 codePoint = takeSequence(text);
  return codePoint < 0 ? kReplacementCharacter : static_cast<char32_t>(codePoint);
}

void appendCodePoint(std::string& text, char32_t codePoint) {
  constexpr char32_t kLastCodePoint = 0x10FFFF;
  if (codePoint > kLastCodePoint || U_IS_SURROGATE(codePoint)) codePoint = kReplacementCharacter;
  char bytes[U8_MAX_LENGTH];
  size_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, codePoint);
  text.append(bytes, length);
}

bool isLetterOrDigit(char32_t codePoint) {
  if (codePoint < 0x80) return isASCIIAlphanumeric(static_cast<char>(codePoint));
  return textEngine().isLetterOrDigit(codePoint);
}

std::u16string toUTF16(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  while (!text.empty()) {
    const char32_t codePoint = takeCodePoint(text);
    if (U_IS_BMP(codePoint)) {
      units += static_cast<char16_t>(codePoint);
    } else {
      units += {U16_LEAD(codePoint), U16_TRAIL(codePoint)};
    }
  }
  return units;
}

std::string toUTF8(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size();) {
    char32_t codePoint = 0;
    U16_NEXT(units, i, units.size(), codePoint);
    appendCodePoint(text, codePoint);
  }
  return text;
}

size_t utf16Length(std::string_view text) {
  size_t length = 0;
  while (!text.empty()) length += U_IS_BMP(takeCodePoint(text)) ? 1 : 2;
  return length;
}

std::string lowercased(std::string_view text) {
  return isASCII(text) ? asciiLowercased(text) : mapCase(text, TextEngine::CaseMapping::Lower);
}

// Even ASCII text has rules of its own in some languages, such as the dotless i.
std::string lowercasedInLocale(std::string_view text, const std::string& locale) {
  return mapCase(text, TextEngine::CaseMapping::Lower, locale);
}

std::string caseFolded(std::string_view text) {
  return isASCII(text) ? asciiLowercased(text) : mapCase(text, TextEngine::CaseMapping::Fold);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) { return compareIgnoringCase(a, b) == 0; }

int compareIgnoringCase(std::string_view a, std::string_view b) {
  // Folding looks at one code point at a time, so an ASCII prefix can be settled by itself.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (!isASCII(a[i]) || !isASCII(b[i])) return caseFolded(a.substr(i)).compare(caseFolded(b.substr(i)));
    if (const int difference = asciiLowercased(a[i]) - asciiLowercased(b[i])) return difference;
  }
  return (a.size() > common) - (b.size() > common);
}

}  // namespace quodra
