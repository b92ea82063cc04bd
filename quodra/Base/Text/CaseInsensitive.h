// Hashing and containers for strings that are equal without regard to case. The containers keep the first spelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {

// Ignores the case of ASCII letters only. Of more than 128 bytes it reads the first and the last 64.
QD_EXPORT uint32_t _XRBHash8BitCaseInsensitive(std::string_view bytes);

// Strings that are `equalIgnoringCase` hash alike.
QD_EXPORT uint32_t _XRBStringHashCaseInsensitive(std::string_view text);

struct CaseInsensitiveHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return _XRBStringHashCaseInsensitive(text); }
};

struct CaseInsensitiveEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equalIgnoringCase(a, b); }
};

using CaseInsensitiveSet = std::unordered_set<std::string, CaseInsensitiveHash, CaseInsensitiveEqual>;

template <typename T>
using CaseInsensitiveMap = std::unordered_map<std::string, T, CaseInsensitiveHash, CaseInsensitiveEqual>;

}  // namespace quodra
