// UTF-8 text as Unicode: validity, UTF-16 and letter case. ASCII text never reaches ICU. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// What ill-formed input reads as.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// False for truncated and overlong sequences, surrogates and anything above U+10FFFF.
QD_EXPORT bool isValidUTF8(std::string_view text);

// Removes the first code point from `text`, which must not be empty, and returns it.
QD_EXPORT char32_t takeCodePoint(std::string_view& text);
QD_EXPORT void appendCodePoint(std::string& text, char32_t codePoint);

// A letter of any script, or a decimal digit. Only a code point beyond ASCII asks ICU.
QD_EXPORT bool isLetterOrDigit(char32_t codePoint);

QD_EXPORT std::u16string toUTF16(std::string_view text);
QD_EXPORT std::string toUTF8(std::u16string_view units);
QD_EXPORT size_t utf16Length(std::string_view text);

// These follow no language's special rules, and keep ill-formed bytes as they are.
QD_EXPORT std::string lowercased(std::string_view text);
QD_EXPORT std::string caseFolded(std::string_view text);
// By the rules of a language, such as "tr" or "en_US".
QD_EXPORT std::string lowercasedInLocale(std::string_view text, const std::string& locale);

// Compare the case-folded texts by code point. The order is negative, zero or positive.
QD_EXPORT bool equalIgnoringCase(std::string_view a, std::string_view b);
QD_EXPORT int compareIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quodra
