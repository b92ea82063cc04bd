#include <array>

#include <quodra/Database/Records/Roles.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

// Indexed by HandlerRank.
constexpr std::array kRankNames{_QDHandlerRankNone, _QDHandlerRankAlternate, _QDHandlerRankDefault,
                                _QDHandlerRankOwner};

}  // namespace

HandlerRank _QDNumericHandlerRankFromHandlerRankString(std::string_view name) {
  for (size_t rank = 0; rank < kRankNames.size(); ++rank) {
    if (equalIgnoringASCIICase(name, kRankNames[rank])) return static_cast<HandlerRank>(rank);
  }
  return HandlerRank::None;
}

std::string _QDCopyHandlerRankStringFromNumericHandlerRank(HandlerRank rank) {
  if (rank < HandlerRank::None || rank > HandlerRank::Owner) return format("# (%i)", static_cast<int>(rank));
  return std::string(kRankNames[static_cast<size_t>(rank)]);
}

std::set<std::string> _QDCopyAllHandlerRankStrings() { return {kRankNames.begin(), kRankNames.end()}; }

}  // namespace quodra
