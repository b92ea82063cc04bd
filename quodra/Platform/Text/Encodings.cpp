/*
 * Converts between bytes and text in one pass over the input. Both Base64 directions shift their
 * input into the low end of an accumulator, where `pending` counts the bits not yet written out;
 * used bits stay above those and are masked or cut off. A decoder that meets bad input gives
 * nothing rather than the part read so far.
 */
#include <array>
#include <cstdint>

#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Encodings.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned kBase64Bits = 6;
constexpr unsigned kBase64Mask = 0x3F;

// By byte; negative for a byte that is no digit.
constexpr auto kBase64Values = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  int8_t value = 0;
  for (const char digit : kBase64Alphabet) values[static_cast<uint8_t>(digit)] = value++;
  return values;
}();

}  // namespace

std::string hexEncoded(ByteView bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 0xF]};
  return text;
}

std::optional<Bytes> hexDecoded(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto high = hexDigitValue(text[i]);
    const auto low = hexDigitValue(text[i + 1]);
    if (!high || !low) return std::nullopt;
    // "2f" gives 2 << 4 | 15, which is 47.
    bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
  }
  return bytes;
}

std::string base64Encoded(ByteView bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  unsigned bits = 0;
  unsigned pending = 0;
  for (const uint8_t byte : bytes) {
    bits = bits << 8 | byte;
    // A byte yields one digit or two. The single byte 0x4D yields 0x4D >> 2 = 19, 'T', and leaves
    // 2 bits pending.
    for (pending += 8; pending >= kBase64Bits;) {
      pending -= kBase64Bits;
      text += kBase64Alphabet[bits >> pending & kBase64Mask];
    }
  }
  // The leftover bits are filled up with zeros on the right: for 0x4D, the last 2 bits become 16,
  // 'Q', and padding makes it "TQ==".
  if (pending > 0) text += kBase64Alphabet[bits << (kBase64Bits - pending) & kBase64Mask];
  while (text.size() % 4 != 0) text += '=';
  return text;
}

std::optional<Bytes> base64Decoded(std::string_view text) {
  while (!text.empty() && (text.back() == '=' || isASCIISpace(text.back()))) text.remove_suffix(1);
  Bytes bytes;
  // Four digits make three bytes; the 2 covers a last group of two or three digits.
  bytes.reserve(text.size() / 4 * 3 + 2);
  unsigned bits = 0;
  unsigned pending = 0;
  for (const char digit : text) {
    if (isASCIISpace(digit)) continue;
    // Without the cast, a byte above 0x7F would be a negative index where char is signed.
    const int value = kBase64Values[static_cast<uint8_t>(digit)];
    if (value < 0) return std::nullopt;
    bits = bits << kBase64Bits | static_cast<unsigned>(value);
    pending += kBase64Bits;
    if (pending >= 8) {
      pending -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> pending));
    }
  }
  if (pending == kBase64Bits) return std::nullopt;  // A last digit that belongs to no byte.
  return bytes;
}

std::optional<Bytes> romanEncoded(std::string_view text) {
  Bytes bytes;
  bytes.reserve(text.size());
  while (!text.empty()) {
    const char32_t codePoint = takeCodePoint(text);
    // The encoding's byte values equal the first 256 code points, so a larger one has no byte.
    if (codePoint > UINT8_MAX) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(codePoint));
  }
  return bytes;
}

std::string romanDecoded(ByteView bytes) {
  std::string text;
  for (const uint8_t byte : bytes) appendCodePoint(text, byte);
  return text;
}

}  // namespace quodra
