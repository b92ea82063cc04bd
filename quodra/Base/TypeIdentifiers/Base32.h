// The base-32 form that dynamic type identifiers are written in: the bit order of RFC 4648 without padding, over the
// digits and the letters other than i, j, l and o. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quodra {

constexpr size_t _GXBase32EncodedLength(size_t byteCount) { return (byteCount * 8 + 4) / 5; }
constexpr size_t _GXBase32DecodedLength(size_t symbolCount) { return symbolCount * 5 / 8; }

std::string _GXBase32Encode(std::string_view bytes);

// Reads letters of either case. Nothing for a symbol outside the alphabet, or for a last group of 3 or 6 symbols,
// which no bytes encode to.
std::optional<std::string> _GXBase32Decode(std::string_view symbols);

}  // namespace quodra
