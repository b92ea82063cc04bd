// Text transforms by rule, word and character boundaries, and legacy code pages. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quodra {

// Runs a transform such as "Any-Latin; NFD"; nothing when the rules are not known.
std::optional<std::string> transformed(std::string_view text, std::string_view transform);

// The text cut at word boundaries by the rules of a language; every piece of the text is in one token.
std::optional<std::vector<std::string>> wordTokens(std::string_view text, const std::string& locale);

// The text cut into what readers see as single characters, with their combining marks.
std::vector<std::string> composedCharacters(std::string_view text);

std::string composedNormalForm(std::string_view text);

// A legacy code page, converted without substitution: a character it cannot hold fails.
class CodePage {
 public:
  // An ICU converter name, such as "ibm-437" or "windows-949". Nothing when there is no such converter.
  static std::optional<CodePage> open(std::string_view name);

  bool canHold(std::string_view characters) const;

 private:
  explicit CodePage(std::shared_ptr<void> converter) : _converter(std::move(converter)) {}

  std::shared_ptr<void> _converter;  // The text plug-in's.
};

}  // namespace quodra
