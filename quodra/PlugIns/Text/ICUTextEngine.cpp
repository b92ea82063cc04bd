// The text plug-in: the library's use of ICU, loaded when a text first needs it.
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <mutex>

#include <quodra/Platform/Text/TextEngine.h>

namespace quodra {
namespace {

// In ICU's units of some ten thousand steps: a few tenths of a second.
constexpr int32_t kSearchTimeLimit = 1000;

// Text too long for ICU gives a bogus string, which fails whatever it is passed to.
icu::UnicodeString unicodeOf(std::string_view text) {
  icu::UnicodeString result;
  // ICU counts in int32_t, so the size is checked before the cast below: 2147483648 bytes would
  // become a negative length.
  if (text.size() > INT32_MAX) {
    result.setToBogus();
    return result;
  }
  // Malformed UTF-8 does not fail here; ICU puts U+FFFD in place of the bad bytes.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Cuts the text at each boundary, so the pieces joined again give the whole text. With a word
// iterator "Hi, you" has the boundaries 0, 2, 3, 4 and 7, which gives "Hi", ",", " " and "you".
// Empty text gives no pieces. The iterator refers to `text` without copying it, so the string must
// live until the walk is over; the callers' temporaries last until this returns.
std::vector<std::string> pieces(icu::BreakIterator& iterator, const icu::UnicodeString& text) {
  std::vector<std::string> out;
  iterator.setText(text);
  int32_t start = iterator.first();
  for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
    out.push_back(utf8Of(icu::UnicodeString(text, start, end - start)));
  }
  return out;
}

struct Converter {
  std::mutex lock;  // A converter keeps state between calls.
  UConverter* converter = nullptr;
  // ucnv_close() accepts null, so a state whose converter did not open can be destroyed too.
  ~Converter() { ucnv_close(converter); }
};

// The engine has no fields; what must last between calls goes to the caller as an untyped handle.
// occursIn() casts back what compiledExpression() made, and canHold() what codePage() made, both
// without a check, so the handles must not be null or mixed up.
class ICUTextEngine final : public TextEngine {
 public:
  std::optional<std::string> mappedCase(std::string_view text, CaseMapping mapping,
                                        const std::string& locale) const override {
    if (text.size() > INT32_MAX) return std::nullopt;
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece source(text.data(), static_cast<int32_t>(text.size()));
    // Folding ignores `locale`. Lowercasing needs it: "I" becomes "ı" under "tr" but "i" under
    // "en".
    if (mapping == CaseMapping::Fold) {
      icu::CaseMap::utf8Fold(/*options=*/0, source, sink, nullptr, status);
    } else {
      icu::CaseMap::utf8ToLower(locale.c_str(), /*options=*/0, source, sink, nullptr, status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    return result;
  }

  // Of the digits only decimal ones count: "٣" does, "²" does not.
  bool isLetterOrDigit(char32_t codePoint) const override { return u_isalnum(static_cast<UChar32>(codePoint)) != 0; }

  bool isRightToLeft(std::u16string_view units) const override {
    // The first strongly directed character decides, so digits in front of Hebrew do not make the
    // text left-to-right. Text without such a character, or empty, is neutral and gives false.
    return ubidi_getBaseDirection(units.data(), static_cast<int32_t>(units.size())) == UBIDI_RTL;
  }

  VisualOrder visualOrder(std::u16string_view units) const override {
    const icu::LocalUBiDiPointer paragraph(ubidi_open());
    if (paragraph.isNull()) return {.status = U_MEMORY_ALLOCATION_ERROR};
    UErrorCode status = U_ZERO_ERROR;
    VisualOrder order{.logicalIndexes = std::vector<int32_t>(units.size())};
    // Must come before ubidi_setPara(), which applies the option as it lays out the paragraph.
    ubidi_setReorderingOptions(paragraph.getAlias(), UBIDI_OPTION_REMOVE_CONTROLS);
    ubidi_setPara(paragraph.getAlias(), units.data(), static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR, nullptr,
                  &status);
    // Entry v receives the logical index of the unit shown at place v: "ab" followed by two Hebrew
    // letters gives 0, 1, 3, 2. ICU calls do nothing once `status` holds a failure, so one check
    // after both is enough.
    ubidi_getVisualMap(paragraph.getAlias(), order.logicalIndexes.data(), &status);
    if (U_FAILURE(status)) return {.status = status};
    // Removed controls have no entry, so the map can be shorter than the text: "a", U+200E, "b"
    // leaves 0 and 2, and the length goes from 3 to 2.
    order.logicalIndexes.resize(static_cast<size_t>(ubidi_getResultLength(paragraph.getAlias())));
    return order;
  }

  std::shared_ptr<const void> compiledExpression(std::string_view pattern, bool ignoringCase) const override {
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicodeOf(pattern), ignoringCase ? UREGEX_CASE_INSENSITIVE : 0, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
  }

  bool occursIn(const void* expression, std::string_view text) const override {
    const icu::UnicodeString input = unicodeOf(text);
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to both the pattern and `input`, so `input` is declared first and
    // outlives it. Matchers keep the state of a search; making one per call lets many calls share
    // a compiled pattern.
    const std::unique_ptr<icu::RegexMatcher> matcher(
        static_cast<const icu::RegexPattern*>(expression)->matcher(input, status));
    if (U_FAILURE(status)) return false;
    matcher->setTimeLimit(kSearchTimeLimit, status);
    // Looks for a match anywhere in the text. A search that runs out of time sets `status`, and so
    // counts as no match.
    return matcher->find(status) && U_SUCCESS(status);
  }

  std::optional<std::string> transformed(std::string_view text, std::string_view transform) const override {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(
        icu::Transliterator::createInstance(unicodeOf(transform), UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator) return std::nullopt;
    icu::UnicodeString unicode = unicodeOf(text);
    transliterator->transliterate(unicode);
    return utf8Of(unicode);
  }

  std::optional<std::vector<std::string>> wordTokens(std::string_view text, const std::string& locale) const override {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createWordInstance(icu::Locale::createCanonical(locale.c_str()), status));
    if (U_FAILURE(status) || !iterator) return std::nullopt;
    return pieces(*iterator, unicodeOf(text));
  }

  std::optional<std::vector<std::string>> composedCharacters(std::string_view text) const override {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) return std::nullopt;
    return pieces(*iterator, unicodeOf(text));
  }

  std::optional<std::string> composedNormalForm(std::string_view text) const override {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString normal = normalizer->normalize(unicodeOf(text), status);
    if (U_FAILURE(status)) return std::nullopt;
    return utf8Of(normal);
  }

  std::shared_ptr<void> codePage(std::string_view name) const override {
    UErrorCode status = U_ZERO_ERROR;
    auto state = std::make_shared<Converter>();
    // The copy supplies the terminating null that a string_view need not have.
    state->converter = ucnv_open(std::string(name).c_str(), &status);
    if (U_FAILURE(status) || !state->converter) return nullptr;
    // By default ICU writes a substitute for a character that the code page lacks and reports
    // success. Stopping instead turns it into an error, on which canHold() depends.
    ucnv_setFromUCallBack(state->converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    return state;
  }

  bool canHold(void* codePage, std::string_view characters) const override {
    auto& state = *static_cast<Converter*>(codePage);
    const icu::UnicodeString unicode = unicodeOf(characters);
    const std::lock_guard guard(state.lock);
    ucnv_resetFromUnicode(state.converter);
    char bytes[64];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUChars(state.converter, bytes, sizeof bytes, unicode.getBuffer(), unicode.length(), &status);
    // Only the status matters, and the bytes are dropped. On overflow ICU still converts the rest
    // to count its length, so this error means that every character fitted the code page: 100
    // ASCII letters need more than 64 bytes and pass. "€" in ISO-8859-1 gives another error and
    // fails.
    return U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR;
  }
};

}  // namespace
}  // namespace quodra

// C linkage and default visibility let the engine be looked up by its plain name. It is made on
// the first call and belongs to the plug-in, so callers must not delete it.
extern "C" __attribute__((visibility("default"))) const quodra::TextEngine* quodraTextEngine() {
  static const quodra::ICUTextEngine engine;
  return &engine;
}
