// What a handler can do with an item, and how strongly it claims it. Any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/Flags.h>

namespace quodra {

enum class Role : uint32_t {
  None = 0x1,  // Lends the item a name and an icon, but cannot open it.
  Viewer = 0x2,
  Editor = 0x4,
  Shell = 0x8,
  Importer = 0x10,
  PreviewGenerator = 0x20,
};
QD_FLAGS(Role);
using Roles = Flags<Role>;

inline constexpr Roles kAllRoles = Roles::fromBits(0xFFFFFFFF);
inline constexpr Roles kOpeningRoles = Role::Viewer | Role::Editor | Role::Shell;

enum class HandlerRank : int16_t { None = 0, Alternate = 1, Default = 2, Owner = 3 };

inline constexpr std::string_view _QDHandlerRankNone = "None";
inline constexpr std::string_view _QDHandlerRankAlternate = "Alternate";
inline constexpr std::string_view _QDHandlerRankDefault = "Default";
inline constexpr std::string_view _QDHandlerRankOwner = "Owner";

// Without regard to case; None for any other text.
QD_EXPORT HandlerRank _QDNumericHandlerRankFromHandlerRankString(std::string_view name);
QD_EXPORT std::string _QDCopyHandlerRankStringFromNumericHandlerRank(HandlerRank rank);
QD_EXPORT std::set<std::string> _QDCopyAllHandlerRankStrings();

}  // namespace quodra
