// Base64, PEM and hexadecimal text for the account code, string reversal and byte strings, and dates as text. The
// decoders are lenient on purpose: they read what the account service and older records wrote. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Bytes.h>

namespace quodra {

inline constexpr size_t kBase64LineLength = 64;
inline constexpr size_t kLargestPEMData = 0x3ffffffe;

std::optional<std::string> RBStringCreateByBase64EncodingData(ByteView data);
// The header and the footer are written as they are; with a line length, a line feed follows every that many
// characters of the Base64 text. Nothing for more than kLargestPEMData bytes.
std::optional<std::string> RBStringCreateByPEMEncodingData(ByteView data, std::optional<std::string_view> header,
                                                           std::optional<std::string_view> footer, size_t lineLength);
// Skips what is not a Base64 digit and stops at "<". Nothing when the text is not ASCII.
std::optional<Bytes> RBDataCreateByDecodingBase64String(std::string_view text);
// The Base64 body between the begin and end markers, or the whole text when there are none. Nothing for an empty body.
std::optional<Bytes> RBDataCreateByDecodingPEMEncodedString(std::optional<std::string_view> text);

// The SHA-256 digest of the text's UTF-8 bytes; nothing for no text.
std::optional<Bytes> RBDataCreateSHA256Digest(std::optional<std::string_view> text);

std::string RBStringCreateByHexEncodingMemory(ByteView bytes);
inline std::string RBStringCreateByHexEncodingData(std::optional<ByteView> data) {
  return RBStringCreateByHexEncodingMemory(data.value_or(ByteView()));
}
// Reads pairs of digits until one is not a pair of digits; nothing unless every pair was read. A text of odd length
// may start with "$".
std::optional<Bytes> RBDataCreateFromHexEncodedString(std::string_view text);
unsigned hexUniCharToValue(char16_t unit);

enum class StringEncoding { UTF8, ASCII };
// The bytes of the text in the encoding; the conversion stops at the first character that it cannot hold.
std::string RBStringConvertToString(std::optional<std::string_view> text, StringEncoding encoding);
// The UTF-16 units in reverse order.
std::optional<std::string> RBStringCreateByReversingString(std::optional<std::string_view> text);

// "yyyy/mm/dd hh:mm:ss" in GMT, or in units: the first of year to minute that is above zero and the one after it,
// "02hours, 05minutes, ".
std::string asString(double absoluteTime, bool unitForm);

}  // namespace quodra
