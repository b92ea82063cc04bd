// What the text functions ask of ICU. The text plug-in implements it, so that ICU is loaded only when a text first
// needs more than ASCII and the UTF-8 and UTF-16 forms. Its types are the standard library's alone, since the plug-in
// sees nothing else of the library. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quodra {

class TextEngine {
 public:
  enum class CaseMapping { Lower, Fold };

  // Nothing when ICU fails. An empty locale follows no language's rules; folding ignores it.
  virtual std::optional<std::string> mappedCase(std::string_view text, CaseMapping mapping,
                                                const std::string& locale) const = 0;

  // A letter of any kind, or a decimal digit.
  virtual bool isLetterOrDigit(char32_t codePoint) const = 0;

  virtual bool isRightToLeft(std::u16string_view units) const = 0;

  // For each position from the left, the index of the unit shown there, direction controls left out.
  struct VisualOrder {
    std::vector<int32_t> logicalIndexes;
    int32_t status = 0;  // ICU's code; above zero for a failure.
  };
  virtual VisualOrder visualOrder(std::u16string_view units) const = 0;

  // Null for a pattern that does not parse.
  virtual std::shared_ptr<const void> compiledExpression(std::string_view pattern, bool ignoringCase) const = 0;
  virtual bool occursIn(const void* expression, std::string_view text) const = 0;

  virtual std::optional<std::string> transformed(std::string_view text, std::string_view transform) const = 0;
  virtual std::optional<std::vector<std::string>> wordTokens(std::string_view text,
                                                             const std::string& locale) const = 0;
  virtual std::optional<std::vector<std::string>> composedCharacters(std::string_view text) const = 0;
  virtual std::optional<std::string> composedNormalForm(std::string_view text) const = 0;

  // Null when there is no such converter. A converter may be used by one thread at a time.
  virtual std::shared_ptr<void> codePage(std::string_view name) const = 0;
  virtual bool canHold(void* codePage, std::string_view characters) const = 0;

 protected:
  ~TextEngine() = default;
};

// Loads the text plug-in at the first call.
const TextEngine& textEngine();

}  // namespace quodra
