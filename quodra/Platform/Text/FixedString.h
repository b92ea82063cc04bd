// A short string kept in place, for the entries of constant tables. A table of them holds no pointers, so it lies among
// the read-only constants: a table of string views is a table of pointers, which the loader writes into every process
// that maps the library, a page fault for each page of them. A table of string views alone is better packed
// (PackedStrings.h). A string longer than kCapacity does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quodra {

namespace detail {
// Not constant: a string that is too long for its table stops the compiling where it calls this.
void stringTooLongForItsTable();
}  // namespace detail

template <size_t kCapacity>
class FixedString {
  static_assert(kCapacity <= UINT8_MAX);

 public:
  consteval FixedString(std::string_view text) : _size(static_cast<uint8_t>(text.size())) {
    if (text.size() > kCapacity) detail::stringTooLongForItsTable();
    for (size_t index = 0; index < text.size(); ++index) _characters[index] = text[index];
  }
  consteval FixedString(const char* text) : FixedString(std::string_view(text)) {}

  constexpr std::string_view view() const { return {_characters.data(), _size}; }
  constexpr operator std::string_view() const { return view(); }

  friend constexpr bool operator==(const FixedString& string, std::string_view other) { return string.view() == other; }

 private:
  std::array<char, kCapacity> _characters{};
  uint8_t _size;
};

}  // namespace quodra
