#include <quodra/Base/DictionaryValues.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

// `converted` is the value after conversion to some type; it is exact when it still equals the value.
bool isExactNumber(const Value& value, const Value& converted) {
  return value.isNumber() && !value.is(Value::Kind::Boolean) && value == converted;
}

}  // namespace

bool _QDGetBooleanFromRBType(const Value& value) {
  const std::string* text = value.string();
  if (!text) return value.integer().value_or(0) != 0;
  return text->find_first_not_of('0') != text->npos && !equalIgnoringCase(*text, "NO") &&
         !equalIgnoringCase(*text, "FALSE");
}

QDVersionNumber _QDGetVersionForArchitecture(const Dictionary& versions, std::string_view architecture) {
  const std::string* text = versions[architecture].string();
  return text ? _QDGetVersionFromString(*text) : kQDVersionNumberNull;
}

bool RBDictionaryGetValueAsBool(const Dictionary& dictionary, std::string_view key, bool fallback) {
  const Value& value = dictionary[key];
  return value.is(Value::Kind::Boolean) ? value.isTrue() : fallback;
}

int32_t RBDictionaryGetValueAsInt(const Dictionary& dictionary, std::string_view key, int32_t fallback) {
  const Value& value = dictionary[key];
  const auto number = static_cast<int32_t>(value.integer().value_or(0));
  return isExactNumber(value, number) ? number : fallback;
}

double RBDictionaryGetValueAsDouble(const Dictionary& dictionary, std::string_view key, double fallback) {
  const Value& value = dictionary[key];
  const double number = value.real().value_or(0);
  return isExactNumber(value, number) ? number : fallback;
}

int32_t RBDictionaryGetValueAsLong(const Dictionary& dictionary, std::string_view key, int32_t fallback) {
  return RBDictionaryGetValueAsInt(dictionary, key, fallback);
}

std::optional<Dictionary> RBDictionaryCreateMergedDictionary(const Dictionary* first, const Dictionary* second,
                                                             bool replace) {
  if (!first || !second) {
    if (const Dictionary* only = first ? first : second) return *only;
    return std::nullopt;
  }
  Dictionary merged = *first;
  if (replace) {
    merged.merge(*second);
  } else {
    XRBDictionaryAddKeysAndValuesFromDictionary(merged, *second);
  }
  return merged;
}

void XRBDictionaryAddKeysAndValuesFromDictionary(Dictionary& destination, const Dictionary& source) {
  for (const auto& [key, value] : source) {
    if (!destination.contains(key)) destination.set(key, value);
  }
}

}  // namespace quodra
