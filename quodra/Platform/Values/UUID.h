// A 128-bit universally unique identifier. A plain value that can sit in a stored record; the default is all zeros.
#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

struct QD_EXPORT UUID {
  static UUID random();
  // Accepts the 36-character form in either case.
  static std::optional<UUID> parse(std::string_view text);
  // Nothing unless there are exactly 16 bytes.
  static std::optional<UUID> fromBytes(ByteView bytes);

  bool isNull() const { return *this == UUID{}; }
  // The 36-character form, in upper case.
  std::string string() const;
  std::string description() const { return string(); }
  size_t hash() const { return std::hash<std::string_view>{}(asText(bytes)); }

  friend auto operator<=>(const UUID&, const UUID&) = default;  // NOLINT(modernize-use-nullptr)

  std::array<uint8_t, 16> bytes{};
};

}  // namespace quodra
