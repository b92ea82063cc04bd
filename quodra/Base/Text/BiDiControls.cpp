/*
 * Edits the invisible direction controls of a text code point by code point, and leaves detecting
 * direction and visual ordering to the platform layer. Balancing makes one pass for each family of
 * controls. For a name, the parts are isolated first, then joined by the caller, and the whole is
 * marked last.
 */
#include <cstddef>

#include <quodra/Base/Status.h>
#include <quodra/Base/Text/BiDiControls.h>
#include <quodra/Platform/Text/Direction.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr char32_t kArabicLetterMark = 0x061C;
constexpr char32_t kLeftToRightMark = 0x200E;
constexpr char32_t kRightToLeftMark = 0x200F;
constexpr char32_t kLeftToRightEmbedding = 0x202A;
constexpr char32_t kRightToLeftEmbedding = 0x202B;
constexpr char32_t kPopDirectionalFormatting = 0x202C;
constexpr char32_t kLeftToRightOverride = 0x202D;
constexpr char32_t kRightToLeftOverride = 0x202E;
constexpr char32_t kLeftToRightIsolate = 0x2066;
constexpr char32_t kRightToLeftIsolate = 0x2067;
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;

// Overrides belong here because the same character, the pop of directional formatting, closes them
// too.
bool opensEmbedding(char32_t c) {
  return c == kLeftToRightEmbedding || c == kRightToLeftEmbedding || c == kLeftToRightOverride ||
         c == kRightToLeftOverride;
}

bool opensIsolate(char32_t c) {
  return c == kLeftToRightIsolate || c == kRightToLeftIsolate || c == kFirstStrongIsolate;
}

// Balances one family of controls. Order matters, not just the counts: a closer before its opener closes nothing.
std::string balance(std::string_view text, bool (*opens)(char32_t), char32_t closer) {
  std::string result;
  size_t depth = 0;
  while (!text.empty()) {
    const char32_t character = takeCodePoint(text);
    if (character == closer) {
      // For a closer followed by an opener, the closer is dropped here and the opener gets a new
      // one at the end, although the counts were equal from the start.
      if (depth == 0) continue;
      --depth;
    } else if (opens(character)) {
      ++depth;
    }
    appendCodePoint(result, character);
  }
  for (; depth > 0; --depth) appendCodePoint(result, closer);
  return result;
}

}  // namespace

bool isBiDiControlCharacter(char32_t c) {
  return c == kArabicLetterMark || c == kLeftToRightMark || c == kRightToLeftMark || opensEmbedding(c) ||
         c == kPopDirectionalFormatting || opensIsolate(c) || c == kPopDirectionalIsolate;
}

bool isStringNaturallyRTL(std::string_view text) { return isRightToLeft(text); }

std::string balanceBiDiControlCharacters(std::string_view text) {
  // Each pass copies the other family's controls through untouched. An isolate opener, an
  // embedding opener and "x" become the same three followed by the embedding's closer and then the
  // isolate's.
  return balance(balance(text, opensEmbedding, kPopDirectionalFormatting), opensIsolate, kPopDirectionalIsolate);
}

std::string insertNameComponentBiDiControlCharacters(std::string_view part) {
  if (!isStringNaturallyRTL(part)) return std::string(part);
  std::string isolated;
  // This isolate takes its direction from the first strong character inside it, which the test
  // above has found to be right-to-left.
  appendCodePoint(isolated, kFirstStrongIsolate);
  isolated += part;
  appendCodePoint(isolated, kPopDirectionalIsolate);
  return isolated;
}

std::string insertCompleteNameBiDiControlCharacters(std::string_view name) {
  std::string marked;
  // The mark is a strong left-to-right character without a glyph. At the front it settles the base
  // direction, even when the name itself begins with Hebrew or Arabic.
  appendCodePoint(marked, kLeftToRightMark);
  return marked.append(name);
}

Result<std::string> visuallyOrderCharactersInString(std::string_view text) {
  auto ordered = visuallyOrdered(text);
  if (!ordered && ordered.error().is(Errno::NoMemory)) return fail(Status::OutOfMemory);
  return ordered;
}

}  // namespace quodra
