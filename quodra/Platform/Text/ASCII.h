// Questions about ASCII characters, whatever the process's locale. Other bytes are left as they are. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace quodra {

constexpr bool isASCII(char c) { return static_cast<unsigned char>(c) < 0x80; }
constexpr bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isASCIIUppercase(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isASCIILetter(char c) { return isASCIIUppercase(c) || (c >= 'a' && c <= 'z'); }
constexpr bool isASCIIAlphanumeric(char c) { return isASCIILetter(c) || isASCIIDigit(c); }
constexpr bool isASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char asciiLowercased(char c) { return isASCIIUppercase(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// 0 to 15 for a hexadecimal digit of either case.
constexpr std::optional<unsigned> hexDigitValue(char c) {
  if (isASCIIDigit(c)) return c - '0';
  const char lower = asciiLowercased(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return std::nullopt;
}

constexpr bool isASCII(std::string_view text) {
  char allBits = 0;
  for (const char c : text) allBits |= c;
  return isASCII(allBits);
}

// Asked of every key that is looked up in a table that folds case, so it looks at eight bytes at a time.
inline bool hasASCIIUppercase(std::string_view text) {
  if (text.size() < 8) {
    for (const char c : text) {
      if (isASCIIUppercase(c)) return true;
    }
    return false;
  }
  constexpr uint64_t kEachByte = 0x0101010101010101;
  const auto holdsUppercase = [&](size_t at) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    // With the top bit of each byte cleared, adding sets it in `fromA` from 'A' up and in `pastZ` above 'Z', and no
    // sum carries into the next byte. Bytes that had the top bit set are not ASCII.
    const uint64_t low = word & 0x7F * kEachByte;
    const uint64_t fromA = low + (0x80 - 'A') * kEachByte;
    const uint64_t pastZ = low + (0x80 - 'Z' - 1) * kEachByte;
    return (fromA & ~pastZ & ~word & 0x80 * kEachByte) != 0;
  };
  for (size_t at = 0; at + 8 < text.size(); at += 8) {
    if (holdsUppercase(at)) return true;
  }
  return holdsUppercase(text.size() - 8);  // the last eight, which may overlap those before
}

inline std::string asciiLowercased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = asciiLowercased(c);
  return result;
}

constexpr bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLowercased(a[i]) != asciiLowercased(b[i])) return false;
  }
  return true;
}

constexpr bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
  return equalIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

}  // namespace quodra
