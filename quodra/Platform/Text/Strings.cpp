/*
 * Splits, trims and replaces by narrowing a view from the front or back, so no character is copied
 * until a result string is built.
 */
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t end; (end = text.find(separator)) != text.npos; text.remove_prefix(end + 1)) {
    pieces.push_back(text.substr(0, end));
  }
  // What follows the last separator, even if empty: "a," gives "a" and "", and an empty text one
  // empty piece.
  pieces.push_back(text);
  return pieces;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isASCIISpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isASCIISpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string replacingAll(std::string_view text, std::string_view target, std::string_view replacement) {
  // An empty target is found at 0 each time, so the loop below would never end.
  if (target.empty()) return std::string(text);
  std::string result;
  for (size_t found; (found = text.find(target)) != text.npos; text.remove_prefix(found + target.size())) {
    result.append(text.substr(0, found)).append(replacement);
  }
  return result.append(text);
}

}  // namespace quodra
