// Hashing for in-memory containers. These hashes are never stored or sent.
#pragma once

#include <cstddef>
#include <string_view>

namespace quodra {

constexpr size_t combineHashes(size_t a, size_t b) { return a ^ (b + 0x9E3779B97F4A7C15 + (a << 6) + (a >> 2)); }

// With std::equal_to<>, lets a container keyed by std::string be searched with a view.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Hashes a type by its hash() member.
struct MemberHash {
  template <class T>
  size_t operator()(const T& object) const {
    return object.hash();
  }
};

}  // namespace quodra
