// How a compacted property list spells its strings. A common string becomes a token of one or two characters. A string
// that is empty, looks like a token or begins with U+0008 gets a U+0008 in front. Any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quodra {

inline constexpr size_t kCommonStringCount = 256;

// In the order of their tokens.
std::array<std::string_view, kCommonStringCount> commonStrings();

// Each undoes the other, and answers nothing for a string that stays as it is.
std::optional<std::string> compactedString(std::string_view text);
std::optional<std::string> restoredString(std::string_view stored);

}  // namespace quodra
