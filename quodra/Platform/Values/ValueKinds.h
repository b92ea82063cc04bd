// Allow-lists of kinds, for values that come from outside. Any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include <quodra/Platform/Values/Value.h>

namespace quodra {

class ValueKinds {
 public:
  constexpr ValueKinds(std::initializer_list<Value::Kind> kinds) {
    for (const Value::Kind kind : kinds) _bits |= bit(kind);
  }
  constexpr ValueKinds(Value::Kind kind) : _bits(bit(kind)) {}

  static constexpr ValueKinds any() {
    ValueKinds all = Value::Kind::Absent;
    all._bits = ~all._bits;
    return all;
  }
  // Booleans count as numbers.
  static constexpr ValueKinds numbers() {
    return {Value::Kind::Boolean, Value::Kind::Signed, Value::Kind::Unsigned, Value::Kind::Real};
  }

  constexpr bool operator==(const ValueKinds&) const = default;

  constexpr ValueKinds with(ValueKinds more) const {
    more._bits |= _bits;
    return more;
  }

  constexpr bool contains(Value::Kind kind) const { return (_bits & bit(kind)) != 0; }

  // Whether the value and everything inside it are of these kinds.
  bool admits(const Value& value) const {
    const Array& elements = value.elements();
    const Dictionary& entries = value.entries();
    return contains(value.kind()) &&
           std::all_of(elements.begin(), elements.end(), [this](const Value& element) { return admits(element); }) &&
           std::all_of(entries.begin(), entries.end(), [this](const auto& entry) { return admits(entry.second); });
  }

 private:
  static constexpr uint32_t bit(Value::Kind kind) { return uint32_t{1} << static_cast<unsigned>(kind); }

  uint32_t _bits = 0;
};

// What a property list may hold.
constexpr ValueKinds XHYGetPropertyListClasses() {
  using Kind = Value::Kind;
  return {Kind::Boolean, Kind::Signed, Kind::Unsigned, Kind::Real,      Kind::String,
          Kind::Data,    Kind::Date,   Kind::Array,    Kind::Dictionary};
}

}  // namespace quodra
