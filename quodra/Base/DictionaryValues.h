// Typed values out of property-list dictionaries, whose authors are not always careful about types. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Platform/Values/ValueKinds.h>

namespace quodra {

// Lenient: a number is true when its whole part is not 0, and a string unless it is empty, zeros only, or "NO" or
// "FALSE" in any case. Everything else is false.
bool _QDGetBooleanFromRBType(const Value& value);
inline bool _QDGetBooleanFromDict(const Dictionary& dictionary, std::string_view key) {
  return _QDGetBooleanFromRBType(dictionary[key]);
}

// No version unless a string is stored under the architecture's name.
QDVersionNumber _QDGetVersionForArchitecture(const Dictionary& versions, std::string_view architecture);

// Strict: the fallback unless the value has the type, or is a number that converts to it exactly. Booleans and numbers
// do not stand in for each other.
bool RBDictionaryGetValueAsBool(const Dictionary& dictionary, std::string_view key, bool fallback);
int32_t RBDictionaryGetValueAsInt(const Dictionary& dictionary, std::string_view key, int32_t fallback);
double RBDictionaryGetValueAsDouble(const Dictionary& dictionary, std::string_view key, double fallback);
// A long of the account code is 32 bits wide, whatever the platform's is.
int32_t RBDictionaryGetValueAsLong(const Dictionary& dictionary, std::string_view key, int32_t fallback);

// The first with the second's entries added, replacing those it has when `replace` is set. With one dictionary
// present, that one; with none, nothing.
std::optional<Dictionary> RBDictionaryCreateMergedDictionary(const Dictionary* first, const Dictionary* second,
                                                             bool replace);

// Adds the entries that the destination lacks. `Dictionary::merge` is the form that replaces.
void XRBDictionaryAddKeysAndValuesFromDictionary(Dictionary& destination, const Dictionary& source);

// What the options and the user information of an open request may hold.
constexpr ValueKinds _QDGetWendleOptionsDictionaryClasses() {
  return XHYGetPropertyListClasses().with({Value::Kind::URL, Value::Kind::Null});
}

}  // namespace quodra
