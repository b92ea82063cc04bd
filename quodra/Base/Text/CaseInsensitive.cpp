/*
 * Hashes strings so that spellings which differ in case alone collide: text beyond ASCII is
 * case-folded first, then the bytes are mixed without their case bit.
 */
#include <quodra/Base/Text/CaseInsensitive.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {

uint32_t _XRBHash8BitCaseInsensitive(std::string_view bytes) {
  constexpr size_t kEndLength = 64;
  // Turns 'a' (0x61) into 'A' (0x41). It also merges '[' with '{', which costs a collision but no
  // wrong match.
  constexpr uint8_t kAllButCaseBit = 0xDF;

  auto hash = static_cast<uint32_t>(bytes.size());
  const auto mix = [&hash](std::string_view run) {
    for (const char byte : run) hash = hash * 17 + (static_cast<uint8_t>(byte) & kAllButCaseBit);
  };
  if (bytes.size() <= 2 * kEndLength) {
    mix(bytes);
  } else {
    mix(bytes.substr(0, kEndLength));
    mix(bytes.substr(bytes.size() - kEndLength));
  }
  return hash + (hash << (bytes.size() & 7));
}

uint32_t _XRBStringHashCaseInsensitive(std::string_view text) {
  return isASCII(text) ? _XRBHash8BitCaseInsensitive(text) : _XRBHash8BitCaseInsensitive(caseFolded(text));
}

}  // namespace quodra
