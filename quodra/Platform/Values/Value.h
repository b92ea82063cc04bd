// Value holds anything that comes from a property list or a coder. It is immutable, cheap to copy and safe to share
// between threads; to change a collection, copy it out, edit the copy and wrap it again.
//
// Outside input can be read without testing kinds step by step, because every accessor answers nothing for the wrong
// kind and a missing key gives an absent value:
//
//   if (const std::string* name = info["Extension"]["Name"].string()) ...
//   for (const Value& scheme : info["Schemes"].elements()) ...
#pragma once

#include <concepts>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/Data.h>
#include <quodra/Platform/Values/Date.h>

namespace quodra {

class Dictionary;
class URL;
class Value;
struct UUID;

using Array = std::vector<Value>;

class QD_EXPORT Value {
 public:
  enum class Kind : uint8_t {
    Absent,  // No value at all. It is never an entry of a Dictionary.
    Null,    // The placeholder that can stand in a collection for "nothing here".
    Boolean,
    Signed,
    Unsigned,
    Real,
    String,
    Data,
    Date,
    Array,
    Set,
    Dictionary,
    URL,
    UUID,
  };

  constexpr Value() = default;
  template <std::integral Integer>
  Value(Integer number)
      : _kind(std::is_same_v<Integer, bool> ? Kind::Boolean
              : std::is_signed_v<Integer>   ? Kind::Signed
                                            : Kind::Unsigned),
        _bits(static_cast<uint64_t>(number)) {}
  Value(double number);
  Value(std::string text);
  Value(std::string_view text) : Value(std::string(text)) {}
  Value(const char* text) : Value(std::string(text)) {}
  Value(Data data);
  Value(Bytes bytes) : Value(Data(std::move(bytes))) {}
  Value(Date date);
  Value(Array array);
  Value(Dictionary dictionary);
  Value(URL url);
  Value(const UUID& uuid);
  // An empty optional gives an absent value.
  template <class T>
  Value(std::optional<T> optional) : Value(optional ? Value(std::move(*optional)) : Value()) {}

  static Value null();
  // A set of the distinct elements, in the order of their first appearance.
  static Value set(const Array& elements);
  // An array of anything that converts to Value, such as strings.
  template <class Range>
  static Value arrayOf(const Range& range) {
    return Array(std::begin(range), std::end(range));
  }

  Kind kind() const { return _kind; }
  bool is(Kind kind) const { return _kind == kind; }
  bool exists() const { return _kind != Kind::Absent; }
  // Booleans count as numbers.
  bool isNumber() const { return _kind >= Kind::Boolean && _kind <= Kind::Real; }

  // Any number answers all four. The integers share their 64 bits; a real is truncated and saturates.
  std::optional<bool> boolean() const;
  std::optional<int64_t> integer() const;
  std::optional<uint64_t> unsignedInteger() const;
  std::optional<double> real() const;
  // Whether this is a number other than zero.
  bool isTrue() const { return boolean().value_or(false); }

  // The pointers last as long as this value or any copy of it.
  const std::string* string() const { return object<std::string>(Kind::String); }
  const Data* data() const { return object<Data>(Kind::Data); }
  const Array* array() const { return object<Array>(Kind::Array); }
  const Dictionary* dictionary() const { return object<Dictionary>(Kind::Dictionary); }
  const URL* url() const { return object<URL>(Kind::URL); }
  const UUID* uuid() const { return object<UUID>(Kind::UUID); }
  std::optional<Date> date() const;

  std::optional<std::string> copyString() const;
  // The elements that are strings.
  std::vector<std::string> strings() const;
  // The elements of an array or set, and the entries of a dictionary; empty for every other kind.
  const Array& elements() const;
  const Dictionary& entries() const;
  // A dictionary's value for `key`; absent when there is none or this is no dictionary.
  const Value& operator[](std::string_view key) const;

  // Signed, unsigned and real numbers are equal when they are the same number. Order matters only in arrays.
  bool operator==(const Value& other) const;
  size_t hash() const;
  // One line for people. A string is its own description.
  std::string description() const;

 private:
  template <class T>
  const T* object(Kind kind) const {
    return _kind == kind ? static_cast<const T*>(_object.get()) : nullptr;
  }

  Kind _kind = Kind::Absent;
  uint64_t _bits = 0;  // Numbers and dates.
  std::shared_ptr<const void> _object;
};

// Strings to values, enumerated in the order in which the keys were first set.
class QD_EXPORT Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  Dictionary() = default;
  // Absent values are left out.
  Dictionary(std::initializer_list<std::pair<std::string_view, Value>> entries);
  // The empty dictionary, for functions that return a reference.
  static const Dictionary& none();

  size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  auto begin() const { return _entries.begin(); }
  auto end() const { return _entries.end(); }

  bool contains(std::string_view key) const { return position(key) < size(); }
  // Absent when there is no such key. The reference lasts until the dictionary changes.
  const Value& operator[](std::string_view key) const;

  // Setting an absent value removes the key.
  void set(std::string_view key, Value value);
  // Returns whether the key was there. Takes time in proportion to the size.
  bool erase(std::string_view key);
  // Sets every entry of `other`.
  void merge(const Dictionary& other);

  bool operator==(const Dictionary& other) const;
  std::string description() const;

 private:
  // size() when the key is missing.
  size_t position(std::string_view key) const;
  size_t slotFor(std::string_view key) const;
  void rebuildIndex();

  std::vector<Entry> _entries;
  std::vector<uint32_t> _index;  // Open addressing; a slot holds a position plus one. Small dictionaries have none.
};

}  // namespace quodra
