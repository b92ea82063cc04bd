/*
 * Keeps a value as a kind plus either 64 bits or one shared immutable object, and builds equality,
 * hashing, text and an ordered dictionary on that. The number accessors reinterpret the bits by
 * kind, which lets equality and hashing treat signed, unsigned and real numbers alike. Equality
 * and hash() have to agree, because sets are made and compared through a hash table. Dictionary
 * keeps its entries in a vector in insertion order and, once it is large enough, an index of
 * positions that must follow changes to that vector.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <quodra/Platform/Core/Hash.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {
namespace {

using Kind = Value::Kind;
using DistinctValues = std::unordered_set<Value, MemberHash>;

template <class Integer>
Integer saturate(double number) {
  using Limits = std::numeric_limits<Integer>;
  if (std::isnan(number)) return 0;
  if (number <= static_cast<double>(Limits::min())) return Limits::min();
  // The maximum of a 64-bit integer rounds up when made a double: 2^63-1 becomes 2^63, which no
  // longer fits. The comparison must therefore include equality.
  if (number >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<Integer>(number);
}

// Booleans are left out, so true and 1 are different values even though both answer the number
// accessors.
bool isQuantity(const Value& value) { return value.isNumber() && !value.is(Kind::Boolean); }

// The reals tell signs and fractions apart, the integers what a real cannot hold.
bool sameQuantity(const Value& a, const Value& b) {
  // 2^53 and 2^53+1 round to the same double, so the integers decide. Negative numbers compare as
  // signed, since -1 and -1.0 differ when read as unsigned; the others compare as unsigned, which
  // covers those from 2^63 up. NaN equals itself here, so a set can find one it already holds.
  const double x = *a.real(), y = *b.real();
  if (std::isnan(x) && std::isnan(y)) return true;
  return x == y && (x < 0 ? a.integer() == b.integer() : a.unsignedInteger() == b.unsignedInteger());
}

// Looking up one side is enough only because both arrays hold distinct elements and have the same
// size.
bool sameSet(const Array& a, const Array& b) {
  if (a.size() != b.size()) return false;
  const DistinctValues members(a.begin(), a.end());
  return std::all_of(b.begin(), b.end(), [&](const Value& element) { return members.contains(element); });
}

// Quotes strings inside collections, which keeps the text "1" apart from the number 1.
std::string describeElement(const Value& value) {
  return value.string() ? format("\"%@\"", value) : value.description();
}

std::string describeElements(const Array& elements) {
  std::string text;
  for (const Value& element : elements) text += (text.empty() ? "" : ", ") + describeElement(element);
  return text;
}

}  // namespace

Value::Value(double number) : _kind(Kind::Real), _bits(std::bit_cast<uint64_t>(number)) {}
Value::Value(std::string text) : _kind(Kind::String), _object(std::make_shared<std::string>(std::move(text))) {}
Value::Value(Data data) : _kind(Kind::Data), _object(std::make_shared<Data>(std::move(data))) {}
Value::Value(Date date) : _kind(Kind::Date), _bits(std::bit_cast<uint64_t>(date.seconds)) {}
Value::Value(Array array) : _kind(Kind::Array), _object(std::make_shared<Array>(std::move(array))) {}
Value::Value(Dictionary dictionary)
    : _kind(Kind::Dictionary), _object(std::make_shared<Dictionary>(std::move(dictionary))) {}
Value::Value(URL url) : _kind(Kind::URL), _object(std::make_shared<URL>(std::move(url))) {}
Value::Value(const UUID& uuid) : _kind(Kind::UUID), _object(std::make_shared<UUID>(uuid)) {}

Value Value::null() {
  Value value;
  value._kind = Kind::Null;
  return value;
}

// Equality decides what is a duplicate: 1, 1.0 and true leave 1 and true.
Value Value::set(const Array& elements) {
  DistinctValues seen;
  Array distinct;
  for (const Value& element : elements) {
    if (seen.insert(element).second) distinct.push_back(element);
  }
  // Built as an array and then relabelled, so both kinds hold an Array object; elements() relies
  // on that.
  Value value(std::move(distinct));
  value._kind = Kind::Set;
  return value;
}

std::optional<bool> Value::boolean() const {
  if (!isNumber()) return std::nullopt;
  // Goes through real(), so 0.5 is true although integer() truncates it to 0. NaN is true as well.
  return *real() != 0;
}

std::optional<int64_t> Value::integer() const {
  if (!isNumber()) return std::nullopt;
  return is(Kind::Real) ? saturate<int64_t>(*real()) : static_cast<int64_t>(_bits);
}

std::optional<uint64_t> Value::unsignedInteger() const {
  if (!isNumber()) return std::nullopt;
  return is(Kind::Real) ? saturate<uint64_t>(*real()) : _bits;
}

std::optional<double> Value::real() const {
  switch (_kind) {
    case Kind::Boolean:
    case Kind::Unsigned: return static_cast<double>(_bits);
    // The bits of a negative number must be read as signed first; -1 would otherwise come out as
    // about 1.8e19.
    case Kind::Signed: return static_cast<double>(static_cast<int64_t>(_bits));
    case Kind::Real: return std::bit_cast<double>(_bits);
    default: return std::nullopt;
  }
}

std::optional<Date> Value::date() const {
  if (!is(Kind::Date)) return std::nullopt;
  return Date{std::bit_cast<double>(_bits)};
}

std::optional<std::string> Value::copyString() const {
  if (!string()) return std::nullopt;
  return *string();
}

std::vector<std::string> Value::strings() const {
  std::vector<std::string> strings;
  for (const Value& element : elements()) {
    if (element.string()) strings.push_back(*element.string());
  }
  return strings;
}

const Array& Value::elements() const {
  // Allocated once and never destroyed, so references to it stay valid even while the process
  // exits. Dictionary::none() and the absent value in Dictionary::operator[] do the same.
  static const auto& none = *new Array;
  return is(Kind::Array) || is(Kind::Set) ? *object<Array>(_kind) : none;
}

const Dictionary& Value::entries() const { return dictionary() ? *dictionary() : Dictionary::none(); }

const Value& Value::operator[](std::string_view key) const { return entries()[key]; }

bool Value::operator==(const Value& other) const {
  // Must come before the comparison of kinds, or a signed 1 and a real 1.0 would be unequal.
  if (isQuantity(*this) && isQuantity(other)) return sameQuantity(*this, other);
  if (_kind != other._kind) return false;
  // Holds for copies that share an object and for kinds without one, whose pointers are both null;
  // the bits then settle it. Past this line only kinds with objects remain, and the default case
  // is left for arrays.
  if (_object == other._object) return _bits == other._bits;
  switch (_kind) {
    case Kind::String: return *string() == *other.string();
    case Kind::Data: return *data() == *other.data();
    case Kind::Set: return sameSet(elements(), other.elements());
    case Kind::Dictionary: return entries() == other.entries();
    case Kind::URL: return *url() == *other.url();
    case Kind::UUID: return *uuid() == *other.uuid();
    default: return elements() == other.elements();
  }
}

size_t Value::hash() const {
  // Equal numbers of different kinds must hash alike, so all go through double. Large integers
  // that round to the same double merely collide. NaN has many bit patterns and needs one fixed
  // hash.
  if (isQuantity(*this)) return std::isnan(*real()) ? 0 : std::hash<double>{}(*real());
  size_t sum = static_cast<size_t>(_kind);
  switch (_kind) {
    case Kind::String: return StringHash{}(*string());
    case Kind::Data: return StringHash{}(asText(*data()));
    case Kind::URL: return url()->hash();
    case Kind::UUID: return uuid()->hash();
    case Kind::Array:
      for (const Value& element : elements()) sum = combineHashes(sum, element.hash());
      return sum;
    case Kind::Set:
      // A plain sum does not depend on order, as equality of sets and dictionaries ignores it.
      for (const Value& element : elements()) sum += element.hash();
      return sum;
    case Kind::Dictionary:
      for (const auto& [key, value] : entries()) sum += combineHashes(StringHash{}(key), value.hash());
      return sum;
    default: return combineHashes(sum, _bits);
  }
}

std::string Value::description() const {
  switch (_kind) {
    case Kind::Absent: break;
    case Kind::Null: return "<null>";
    case Kind::Boolean:
    case Kind::Unsigned: return std::to_string(_bits);
    case Kind::Signed: return std::to_string(*integer());
    // Fifteen digits make 0.1 print as 0.1, but the text may not read back as exactly the same
    // number.
    case Kind::Real: return format("%.15g", *real());
    case Kind::String: return *string();
    case Kind::Data: return format("%@", data()->bytes());
    case Kind::Date: return date()->description();
    case Kind::Array: return "(" + describeElements(elements()) + ")";
    case Kind::Set: return "{(" + describeElements(elements()) + ")}";
    case Kind::Dictionary: return entries().description();
    case Kind::URL: return url()->string();
    case Kind::UUID: return uuid()->string();
  }
  return std::string(kNullText);
}

namespace {
// Up to this many entries, comparing keys one by one beats hashing.
constexpr size_t kLargestUnindexed = 16;
}  // namespace

// A repeated key keeps its first place and takes its last value.
Dictionary::Dictionary(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  _entries.reserve(entries.size());
  for (const auto& [key, value] : entries) set(key, value);
}

const Dictionary& Dictionary::none() {
  static const auto& none = *new Dictionary;
  return none;
}

const Value& Dictionary::operator[](std::string_view key) const {
  static const auto& absent = *new Value;
  const size_t at = position(key);
  return at < size() ? _entries[at].second : absent;
}

void Dictionary::set(std::string_view key, Value value) {
  if (!value.exists()) {
    erase(key);
  } else if (const size_t at = position(key); at < size()) {
    _entries[at].second = std::move(value);
  } else {
    _entries.emplace_back(std::string(key), std::move(value));
    // Also true while there is no index; rebuildIndex() then returns early for a small dictionary
    // and builds the first index at 17 entries. With 64 slots, the 33rd entry triggers the next
    // rebuild.
    if (size() * 2 > _index.size()) return rebuildIndex();
    _index[slotFor(_entries.back().first)] = static_cast<uint32_t>(size());
  }
}

bool Dictionary::erase(std::string_view key) {
  const size_t at = position(key);
  if (at == size()) return false;
  _entries.erase(_entries.begin() + static_cast<ptrdiff_t>(at));
  // Entries behind the erased one have moved down by one, which makes their stored positions
  // stale.
  rebuildIndex();
  return true;
}

void Dictionary::merge(const Dictionary& other) {
  for (const auto& [key, value] : other) set(key, value);
}

bool Dictionary::operator==(const Dictionary& other) const {
  // Keys are unique, so equal sizes and one pass suffice. A key missing from `other` gives an
  // absent value, which no entry can equal.
  return size() == other.size() &&
         std::all_of(begin(), end(), [&](const Entry& entry) { return other[entry.first] == entry.second; });
}

std::string Dictionary::description() const {
  std::string text = "{";
  for (const auto& [key, value] : _entries) text += format(" %@ = %@;", key, describeElement(value));
  return text + (empty() ? "}" : " }");
}

size_t Dictionary::position(std::string_view key) const {
  if (!_index.empty()) {
    // Zero marks a free slot, which is why positions are stored plus one.
    const uint32_t found = _index[slotFor(key)];
    return found ? found - 1 : size();
  }
  size_t at = 0;
  while (at < size() && _entries[at].first != key) ++at;
  return at;
}

// The slot that holds `key`, or the free one where it belongs. The index is never more than half full.
size_t Dictionary::slotFor(std::string_view key) const {
  // The number of slots is a power of two, so the mask wraps the probe around. Needs a non-empty
  // index with a free slot, or the loop would not end for a missing key.
  const size_t mask = _index.size() - 1;
  size_t slot = StringHash{}(key)&mask;
  while (_index[slot] && _entries[_index[slot] - 1].first != key) slot = (slot + 1) & mask;
  return slot;
}

void Dictionary::rebuildIndex() {
  _index.clear();
  if (size() <= kLargestUnindexed) return;
  // Leaves the index at most a third full, with room to grow before the next rebuild: 17 entries
  // ask for 51 slots and get 64.
  _index.resize(std::bit_ceil(size() * 3));
  for (size_t at = 0; at < size(); ++at) _index[slotFor(_entries[at].first)] = static_cast<uint32_t>(at + 1);
}

}  // namespace quodra
