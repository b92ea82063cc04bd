/*
 * Leaves compiling and searching to the text engine. A pattern that the engine rejects yields no
 * object, so compile is where a bad pattern shows.
 */
#include <quodra/Platform/Text/RegularExpression.h>
#include <quodra/Platform/Text/TextEngine.h>

namespace quodra {

std::optional<RegularExpression> RegularExpression::compile(std::string_view pattern, Case letterCase) {
  auto compiled = textEngine().compiledExpression(pattern, letterCase == Case::Insensitive);
  if (!compiled) return std::nullopt;
  return RegularExpression(std::move(compiled));
}

bool RegularExpression::occursIn(std::string_view text) const { return textEngine().occursIn(_compiled.get(), text); }

}  // namespace quodra
