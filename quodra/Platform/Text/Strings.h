// Splitting, joining, trimming and replacing. Views in results point into the argument. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// Keeps empty pieces, so there is always one more piece than there are separators.
QD_EXPORT std::vector<std::string_view> split(std::string_view text, char separator);

template <typename Strings>
std::string join(const Strings& pieces, std::string_view separator) {
  std::string result;
  std::string_view before;
  for (const auto& piece : pieces) {
    result.append(before).append(piece);
    before = separator;
  }
  return result;
}

// The text without ASCII white space at either end.
QD_EXPORT std::string_view trimmed(std::string_view text);

// Replaces from the left and does not search what it has put in. An empty target occurs nowhere.
QD_EXPORT std::string replacingAll(std::string_view text, std::string_view target, std::string_view replacement);

}  // namespace quodra
