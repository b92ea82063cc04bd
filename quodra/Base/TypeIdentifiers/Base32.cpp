#include <quodra/Base/TypeIdentifiers/Base32.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

constexpr std::string_view kAlphabet = "abcdefghkmnpqrstuvwxyz0123456789";
constexpr unsigned kSymbolBits = 5;
constexpr unsigned kSymbolMask = 0x1F;
constexpr size_t kSymbolsPerGroup = 8;

}  // namespace

std::string _GXBase32Encode(std::string_view bytes) {
  std::string symbols;
  symbols.reserve(_GXBase32EncodedLength(bytes.size()));
  unsigned bits = 0;
  unsigned pending = 0;
  for (const char byte : bytes) {
    bits = bits << 8 | static_cast<unsigned char>(byte);
    for (pending += 8; pending >= kSymbolBits;) {
      pending -= kSymbolBits;
      symbols += kAlphabet[bits >> pending & kSymbolMask];
    }
  }
  if (pending > 0) symbols += kAlphabet[bits << (kSymbolBits - pending) & kSymbolMask];
  return symbols;
}

std::optional<std::string> _GXBase32Decode(std::string_view symbols) {
  const size_t lastGroup = symbols.size() % kSymbolsPerGroup;
  if (lastGroup == 3 || lastGroup == 6) return std::nullopt;

  std::string bytes;
  bytes.reserve(_GXBase32DecodedLength(symbols.size()));
  unsigned bits = 0;
  unsigned pending = 0;
  for (const char symbol : symbols) {
    const size_t value = kAlphabet.find(asciiLowercased(symbol));
    if (value == kAlphabet.npos) return std::nullopt;
    bits = bits << kSymbolBits | static_cast<unsigned>(value);
    pending += kSymbolBits;
    if (pending >= 8) {
      pending -= 8;
      bytes += static_cast<char>(bits >> pending);
    }
  }
  return bytes;
}

}  // namespace quodra
