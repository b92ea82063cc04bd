#include <unicode/regex.h>

#include <cstdint>

#include <quodra/Platform/Text/RegularExpression.h>

namespace quodra {
namespace {

// In ICU's units of some ten thousand steps: a few tenths of a second.
constexpr int32_t kSearchTimeLimit = 1000;

// Text too long for ICU gives a bogus string, which fails whatever it is passed to.
icu::UnicodeString unicodeString(std::string_view text) {
  icu::UnicodeString result;
  if (text.size() > INT32_MAX) {
    result.setToBogus();
    return result;
  }
  return icu::UnicodeString::fromUTF8({text.data(), static_cast<int32_t>(text.size())});
}

}  // namespace

struct RegularExpression::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<RegularExpression> RegularExpression::compile(std::string_view pattern, Case letterCase) {
  const uint32_t flags = letterCase == Case::Insensitive ? UREGEX_CASE_INSENSITIVE : 0;
  UErrorCode status = U_ZERO_ERROR;
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern.reset(icu::RegexPattern::compile(unicodeString(pattern), flags, status));
  if (U_FAILURE(status)) return std::nullopt;
  return RegularExpression(std::move(compiled));
}

bool RegularExpression::occursIn(std::string_view text) const {
  const icu::UnicodeString input = unicodeString(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(_compiled->pattern->matcher(input, status));
  if (U_FAILURE(status)) return false;
  matcher->setTimeLimit(kSearchTimeLimit, status);
  return matcher->find(status) && U_SUCCESS(status);
}

}  // namespace quodra
