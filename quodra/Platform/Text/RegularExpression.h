// A compiled regular expression in ICU's syntax. Immutable and cheap to copy; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

class QD_EXPORT RegularExpression {
 public:
  enum class Case { Sensitive, Insensitive };

  // Nothing for a pattern that does not parse.
  static std::optional<RegularExpression> compile(std::string_view pattern, Case letterCase = Case::Sensitive);

  // Whether the pattern matches anywhere in the text. A search that backtracks without end is given up as no match.
  bool occursIn(std::string_view text) const;

 private:
  explicit RegularExpression(std::shared_ptr<const void> compiled) : _compiled(std::move(compiled)) {}

  std::shared_ptr<const void> _compiled;  // The text plug-in's.
};

}  // namespace quodra
