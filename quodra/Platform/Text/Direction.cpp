#include <unicode/utf16.h>

#include <cstdint>

#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Direction.h>
#include <quodra/Platform/Text/TextEngine.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {

bool isRightToLeft(std::string_view text) {
  if (isASCII(text)) return false;
  return textEngine().isRightToLeft(toUTF16(text.substr(0, INT32_MAX)));
}

Result<std::string> visuallyOrdered(std::string_view text) {
  if (isASCII(text)) return std::string(text);
  const std::u16string units = toUTF16(text);
  if (units.size() > INT32_MAX) return fail(Errno::NoMemory);
  const TextEngine::VisualOrder order = textEngine().visualOrder(units);
  if (order.status > 0) return fail(Error(kUnicodeErrorDomain, order.status));

  // The map reverses the halves of a surrogate pair with everything else, so a pair is copied whole at its first half.
  std::u16string ordered;
  for (const int32_t index : order.logicalIndexes) {
    const auto position = static_cast<size_t>(index);
    if (!U16_IS_TRAIL(units[position])) ordered.append(units, position, U16_IS_LEAD(units[position]) ? 2 : 1);
  }
  return toUTF8(ordered);
}

}  // namespace quodra
