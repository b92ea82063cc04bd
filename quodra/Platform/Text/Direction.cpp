#include <unicode/ubidi.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <vector>

#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Direction.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {

bool isRightToLeft(std::string_view text) {
  if (isASCII(text)) return false;
  const std::u16string units = toUTF16(text.substr(0, INT32_MAX));
  return ubidi_getBaseDirection(units.data(), static_cast<int32_t>(units.size())) == UBIDI_RTL;
}

Result<std::string> visuallyOrdered(std::string_view text) {
  if (isASCII(text)) return std::string(text);
  const std::u16string units = toUTF16(text);
  const icu::LocalUBiDiPointer paragraph(ubidi_open());
  if (paragraph.isNull() || units.size() > INT32_MAX) return fail(Errno::NoMemory);

  UErrorCode status = U_ZERO_ERROR;
  std::vector<int32_t> logicalIndexes(units.size());
  ubidi_setReorderingOptions(paragraph.getAlias(), UBIDI_OPTION_REMOVE_CONTROLS);
  ubidi_setPara(paragraph.getAlias(), units.data(), static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR, nullptr,
                &status);
  ubidi_getVisualMap(paragraph.getAlias(), logicalIndexes.data(), &status);
  if (U_FAILURE(status)) return fail(Error(kUnicodeErrorDomain, status));
  logicalIndexes.resize(static_cast<size_t>(ubidi_getResultLength(paragraph.getAlias())));

  // The map reverses the halves of a surrogate pair with everything else, so a pair is copied whole at its first half.
  std::u16string ordered;
  for (const int32_t index : logicalIndexes) {
    const auto position = static_cast<size_t>(index);
    if (!U16_IS_TRAIL(units[position])) ordered.append(units, position, U16_IS_LEAD(units[position]) ? 2 : 1);
  }
  return toUTF8(ordered);
}

}  // namespace quodra
