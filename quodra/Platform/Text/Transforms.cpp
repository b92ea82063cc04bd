#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <mutex>

#include <quodra/Platform/Text/Transforms.h>

namespace quodra {
namespace {

icu::UnicodeString unicodeOf(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::vector<std::string> pieces(icu::BreakIterator& iterator, const icu::UnicodeString& text) {
  std::vector<std::string> out;
  iterator.setText(text);
  int32_t start = iterator.first();
  for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
    out.push_back(utf8Of(icu::UnicodeString(text, start, end - start)));
  }
  return out;
}

}  // namespace

std::optional<std::string> transformed(std::string_view text, std::string_view transform) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> transliterator(
      icu::Transliterator::createInstance(unicodeOf(transform), UTRANS_FORWARD, status));
  if (U_FAILURE(status) || !transliterator) return std::nullopt;
  icu::UnicodeString unicode = unicodeOf(text);
  transliterator->transliterate(unicode);
  return utf8Of(unicode);
}

std::optional<std::vector<std::string>> wordTokens(std::string_view text, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createWordInstance(icu::Locale::createCanonical(locale.c_str()), status));
  if (U_FAILURE(status) || !iterator) return std::nullopt;
  return pieces(*iterator, unicodeOf(text));
}

std::vector<std::string> composedCharacters(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) return {std::string(text)};
  return pieces(*iterator, unicodeOf(text));
}

std::string composedNormalForm(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString normal = normalizer->normalize(unicodeOf(text), status);
  return U_FAILURE(status) ? std::string(text) : utf8Of(normal);
}

struct CodePage::State {
  std::mutex lock;  // A converter keeps state between calls.
  UConverter* converter = nullptr;
  ~State() { ucnv_close(converter); }
};

std::optional<CodePage> CodePage::open(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  auto state = std::make_shared<State>();
  state->converter = ucnv_open(std::string(name).c_str(), &status);
  if (U_FAILURE(status) || !state->converter) return std::nullopt;
  ucnv_setFromUCallBack(state->converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return CodePage(std::move(state));
}

bool CodePage::canHold(std::string_view characters) const {
  const icu::UnicodeString unicode = unicodeOf(characters);
  const std::lock_guard guard(_state->lock);
  ucnv_resetFromUnicode(_state->converter);
  char bytes[64];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUChars(_state->converter, bytes, sizeof bytes, unicode.getBuffer(), unicode.length(), &status);
  return U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR;
}

}  // namespace quodra
