/*
 * Hands each request to the text engine and decides what a failure there becomes: nothing, or the
 * text itself.
 */
#include <quodra/Platform/Text/TextEngine.h>
#include <quodra/Platform/Text/Transforms.h>

namespace quodra {

std::optional<std::string> transformed(std::string_view text, std::string_view transform) {
  return textEngine().transformed(text, transform);
}

std::optional<std::vector<std::string>> wordTokens(std::string_view text, const std::string& locale) {
  return textEngine().wordTokens(text, locale);
}

std::vector<std::string> composedCharacters(std::string_view text) {
  // On failure the whole text comes back as one piece, so callers have no error to handle.
  return textEngine().composedCharacters(text).value_or(std::vector{std::string(text)});
}

std::string composedNormalForm(std::string_view text) {
  return textEngine().composedNormalForm(text).value_or(std::string(text));
}

// Copies of a CodePage share one converter, which one thread at a time may use.
std::optional<CodePage> CodePage::open(std::string_view name) {
  auto converter = textEngine().codePage(name);
  if (!converter) return std::nullopt;
  return CodePage(std::move(converter));
}

bool CodePage::canHold(std::string_view characters) const { return textEngine().canHold(_converter.get(), characters); }

}  // namespace quodra
