// Checks on the shape of a value from outside. They look one level deep. Any thread may use them.
//
// What is decoded needs none of this: `decoder.decode<std::vector<std::string>>(key)` refuses every other shape.
#pragma once

#include <quodra/Platform/Values/ValueKinds.h>

namespace quodra {

inline bool _QDIsKindOfClasses(const Value& value, ValueKinds kinds) { return kinds.contains(value.kind()); }

// `collection` is Array or Set. An empty one passes.
inline bool _QDIsSequenceOfClassWithValuesOfClasses(const Value& value, Value::Kind collection, ValueKinds kinds) {
  const Array& elements = value.elements();
  return value.is(collection) && std::all_of(elements.begin(), elements.end(),
                                             [&](const Value& element) { return _QDIsKindOfClasses(element, kinds); });
}

inline bool _QDIsArrayWithValuesOfClasses(const Value& value, ValueKinds kinds) {
  return _QDIsSequenceOfClassWithValuesOfClasses(value, Value::Kind::Array, kinds);
}

inline bool _QDIsSetWithValuesOfClasses(const Value& value, ValueKinds kinds) {
  return _QDIsSequenceOfClassWithValuesOfClasses(value, Value::Kind::Set, kinds);
}

// The keys of a dictionary are always strings.
inline bool _QDIsDictionaryWithKeysAndValuesOfClasses(const Value& value, ValueKinds kinds) {
  const Dictionary& entries = value.entries();
  return value.dictionary() && std::all_of(entries.begin(), entries.end(),
                                           [&](const auto& entry) { return _QDIsKindOfClasses(entry.second, kinds); });
}

}  // namespace quodra
