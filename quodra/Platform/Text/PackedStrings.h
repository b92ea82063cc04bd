// A constant table of strings laid end to end in one array of characters, each found by where it begins. It holds no
// pointers, so it lies among the read-only constants: a table of string views is a table of pointers, which the loader
// writes into every process that maps the library, a page fault for each page of them. It is made while compiling, from
// a table that only the compiler reads:
//
//   constexpr std::string_view kColoursToPack[] = {"red", "green"};
//   constexpr auto kColours = packedStrings<kColoursToPack>();
//   kColours[1] == "green"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace quodra {

template <size_t kCount, size_t kCharacterCount>
class PackedStrings {
 public:
  consteval explicit PackedStrings(std::span<const std::string_view, kCount> strings) {
    size_t end = 0;
    for (size_t index = 0; index < kCount; ++index) {
      _starts[index] = static_cast<Offset>(end);
      for (const char character : strings[index]) _characters[end++] = character;
    }
    _starts[kCount] = static_cast<Offset>(end);
  }

  static constexpr size_t size() { return kCount; }

  // `index` must be less than size().
  constexpr std::string_view operator[](size_t index) const {
    return {_characters.data() + _starts[index], static_cast<size_t>(_starts[index + 1] - _starts[index])};
  }

 private:
  using Offset = std::conditional_t<kCharacterCount <= UINT16_MAX, uint16_t, uint32_t>;

  std::array<char, kCharacterCount> _characters{};
  std::array<Offset, kCount + 1> _starts{};
};

template <const auto& kStrings>
consteval auto packedStrings() {
  constexpr size_t kCharacterCount = [] {
    size_t count = 0;
    for (const std::string_view string : kStrings) count += string.size();
    return count;
  }();
  return PackedStrings<std::size(kStrings), kCharacterCount>(kStrings);
}

}  // namespace quodra
