/*
 * Decodes binary property lists, either whole or just the top-level keys or chosen values. A
 * Reader takes the layout from the trailer, so root() has to come before any other step. From then
 * on a reference leads through the offset table to a marker byte and a payload, whose bounds are
 * checked before its content is used. Collections are decoded recursively, within a depth limit
 * and a budget that lasts for the whole Reader. A failure travels up as an empty optional, and the
 * entry points turn it into a Failure.
 */
#include <bit>

#include <quodra/Platform/PropertyLists/BinaryLayout.h>
#include <quodra/Platform/PropertyLists/Formats.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

using namespace binaryList;

// The bytes 01 02 give 258. With more than eight bytes the first would be shifted out, so callers
// pass eight at most.
uint64_t bigEndian(ByteView bytes) {
  uint64_t number = 0;
  for (const uint8_t byte : bytes) number = number << 8 | byte;
  return number;
}

// An object that has been found to lie within the list.
struct Object {
  Tag tag;
  uint8_t lowHalf;
  // For a UTF-16 string these are 16-bit units: a count of 3 goes with a payload of 6 bytes.
  size_t count;  // Of characters, bytes, members or entries.
  ByteView payload;
};

std::optional<Value> integerValue(ByteView bytes) {
  // Up to 4 bytes are unsigned and 8 are signed. 16 are there for the upper half of the unsigned range.
  if (bytes.size() <= 8) return Value(static_cast<int64_t>(bigEndian(bytes)));
  if (bytes.size() != 16) return std::nullopt;
  const uint64_t high = bigEndian(bytes.first(8));
  const uint64_t low = bigEndian(bytes.last(8));
  // The high half may only be zero or the sign extension of the low half. High 0 with low 2^63 is
  // that unsigned number, all ones in both halves is -1, and a high half of 1 fits neither type
  // and gives nothing.
  const bool topBit = low > INT64_MAX;
  if (high == 0 && topBit) return Value(low);
  if (high == (topBit ? UINT64_MAX : 0)) return Value(static_cast<int64_t>(low));
  return std::nullopt;
}

std::optional<double> realValue(ByteView bytes) {
  if (bytes.size() == sizeof(double)) return std::bit_cast<double>(bigEndian(bytes));
  if (bytes.size() == sizeof(float)) return std::bit_cast<float>(static_cast<uint32_t>(bigEndian(bytes)));
  return std::nullopt;
}

std::optional<std::string> stringValue(const Object& object) {
  if (object.tag == Tag::ASCIIString && isASCII(asText(object.payload))) return std::string(asText(object.payload));
  // An ASCII string that holds a byte outside ASCII ends here too.
  if (object.tag != Tag::UTF16String) return std::nullopt;
  std::u16string units(object.count, 0);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(bigEndian(object.payload.subspan(2 * i, 2)));
  return toUTF8(units);
}

// Every step gives nothing for a list that is not sound; `failure` then says why.
class Reader {
 public:
  // A list of 100 bytes may cost 4194304 + 100 * 160. Each reference takes at least one byte,
  // which brings 160, and that covers another visit to a string as long as the writer shares: 32
  // plus at most 128 bytes of UTF-16.
  explicit Reader(ByteView bytes) : _bytes(bytes), _budget(kBaseBudget + kBudgetPerByte * bytes.size()) {}

  Failure failure() const { return fail(PlatformError::PropertyListCorrupt, std::string(_reason)); }

  std::optional<Object> root() {
    if (_bytes.size() < kSignature.size() + kTrailerSize) return std::nullopt;
    const size_t trailerOffset = _bytes.size() - kTrailerSize;
    const ByteView trailer = _bytes.subspan(trailerOffset);
    _offsetWidth = trailer[kOffsetWidthField];
    _referenceWidth = trailer[kReferenceWidthField];
    _objectCount = bigEndian(trailer.subspan(kObjectCountField, 8));
    _offsetTable = bigEndian(trailer.subspan(kOffsetTableField, 8));
    // Has to precede the next check, which divides by the offset width. More than eight bytes
    // would not fit the number that bigEndian returns.
    if (_offsetWidth < 1 || _offsetWidth > 8 || _referenceWidth < 1 || _referenceWidth > 8) return std::nullopt;
    // Divides the room instead of multiplying the count, which could wrap around. With 10 bytes
    // between the table's start and the trailer and offsets of 2 bytes, 5 objects pass and 6 do
    // not.
    if (_offsetTable > trailerOffset || _objectCount > (trailerOffset - _offsetTable) / _offsetWidth)
      return std::nullopt;
    return object(bigEndian(trailer.subspan(kRootField, 8)));
  }

  std::optional<Object> rootDictionary() {
    const auto found = root();
    // If root() found nothing, the reason already recorded stands.
    return !found || found->tag == Tag::Dictionary ? found : refuse(kRootIsNoDictionary);
  }

  // The position is not checked here. With n entries, key i lies at i and its value at n + i, so
  // callers stay below 2n for a dictionary and below n for an array.
  std::optional<Object> member(const Object& collection, size_t position) {
    return object(bigEndian(collection.payload.subspan(position * _referenceWidth, _referenceWidth)));
  }

  std::optional<std::string> key(const Object& dictionary, size_t entry) {
    const auto found = member(dictionary, entry);
    return found ? stringValue(*found) : std::nullopt;
  }

  // `depth` counts the collections around the object. Its limit also ends reference cycles.
  std::optional<Value> decode(const std::optional<Object>& object, int depth) {
    if (!object) return std::nullopt;
    switch (object->tag) {
      case Tag::Boolean:
        if (object->lowHalf == kTrue || object->lowHalf == kFalse) return Value(object->lowHalf == kTrue);
        break;
      case Tag::Integer: return integerValue(object->payload);
      case Tag::Real:
        if (const auto real = realValue(object->payload)) return Value(*real);
        break;
      case Tag::Date:
        if (const auto seconds = realValue(object->payload)) return Value(Date{*seconds});
        break;
      case Tag::Data: return Value(Data::copy(object->payload));
      case Tag::ASCIIString:
      case Tag::UTF16String:
        if (auto text = stringValue(*object)) return Value(std::move(*text));
        break;
      case Tag::Array:
      case Tag::Dictionary:
        // Checked before any member is visited. A plain value at this depth still decodes; only a
        // further collection is refused.
        if (depth >= kPropertyListDepthLimit) return refuse(kNestedTooDeeply);
        return object->tag == Tag::Array ? decodeArray(*object, depth + 1) : decodeDictionary(*object, depth + 1);
    }
    return std::nullopt;
  }

 private:
  // Returns nullopt so that a caller can refuse in one statement, whichever optional it returns.
  // Only a view of the reason is kept, so pass text that outlives the reader, such as a literal.
  std::nullopt_t refuse(std::string_view reason) {
    _reason = reason;
    return std::nullopt;
  }

  std::optional<Object> object(uint64_t reference) {
    if (reference >= _objectCount) return std::nullopt;
    const uint64_t offset = bigEndian(_bytes.subspan(_offsetTable + reference * _offsetWidth, _offsetWidth));
    // An object starts after the signature and before the offset table. This also keeps the
    // subtraction below from wrapping around.
    if (offset < kSignature.size() || offset >= _offsetTable) return std::nullopt;
    ByteView rest = _bytes.subspan(offset + 1, _offsetTable - offset - 1);
    const auto tag = static_cast<Tag>(_bytes[offset] >> 4);
    const uint8_t lowHalf = _bytes[offset] & 0xF;

    // Comes before the room is measured, because it moves `rest` past a count that is stored as an
    // integer object.
    const auto count = takeCount(tag, lowHalf, rest);
    const size_t width = elementWidth(tag);
    // Once the count is known to fit by division, the product below cannot overflow.
    if (!count || *count > rest.size() / width) return std::nullopt;
    const ByteView payload = rest.first(*count * width);

    // Charged at each visit and not once per object, since it is the repeated visits that make a
    // small list large.
    const uint64_t cost = kCostOfObject + payload.size();
    if (cost > _budget) return refuse("Objects are shared too often.");
    _budget -= cost;
    return Object{tag, lowHalf, static_cast<size_t>(*count), payload};
  }

  static std::optional<uint64_t> takeCount(Tag tag, uint8_t lowHalf, ByteView& rest) {
    if (tag == Tag::Boolean) return 0;
    // The marker 0x13 is an integer of 1 << 3 = 8 bytes. Widths that no number type has pass here,
    // and integerValue or realValue turns them down.
    if (tag == Tag::Integer || tag == Tag::Real || tag == Tag::Date) return uint64_t{1} << lowHalf;
    if (lowHalf != kCountFollows) return lowHalf;
    if (rest.empty() || static_cast<Tag>(rest[0] >> 4) != Tag::Integer) return std::nullopt;
    const size_t width = size_t{1} << (rest[0] & 0xF);
    // `rest` still begins with the integer's own marker, so a width equal to its size would reach
    // one byte too far.
    if (width > 8 || width >= rest.size()) return std::nullopt;
    const uint64_t count = bigEndian(rest.subspan(1, width));
    rest = rest.subspan(1 + width);
    return count;
  }

  size_t elementWidth(Tag tag) const {
    switch (tag) {
      case Tag::UTF16String: return sizeof(char16_t);
      case Tag::Array: return _referenceWidth;
      case Tag::Dictionary: return 2 * _referenceWidth;
      default: return 1;
    }
  }

  // Neither reserves room for the stated count: a cycle would do so again at every level.
  std::optional<Value> decodeArray(const Object& array, int depth) {
    Array members;
    for (size_t i = 0; i < array.count; ++i) {
      auto value = decode(member(array, i), depth);
      if (!value) return std::nullopt;
      members.push_back(std::move(*value));
    }
    return Value(std::move(members));
  }

  std::optional<Value> decodeDictionary(const Object& dictionary, int depth) {
    Dictionary entries;
    for (size_t i = 0; i < dictionary.count; ++i) {
      auto name = key(dictionary, i);
      // A key that is not a string leaves the value empty as well, so the one check below covers
      // both.
      auto value = name ? decode(member(dictionary, dictionary.count + i), depth) : std::nullopt;
      if (!value) return std::nullopt;
      entries.set(*name, std::move(*value));
    }
    return Value(std::move(entries));
  }

  ByteView _bytes;
  uint64_t _budget;
  size_t _offsetWidth = 0;
  size_t _referenceWidth = 0;
  uint64_t _objectCount = 0;
  uint64_t _offsetTable = 0;
  std::string_view _reason = "The binary property list is damaged.";
};

}  // namespace

bool isBinaryPropertyList(ByteView bytes) { return asText(bytes).starts_with(kSignature); }

Result<Value> readBinaryPropertyList(ByteView bytes) {
  Reader reader(bytes);
  auto value = reader.decode(reader.root(), 0);
  if (!value) return reader.failure();
  return std::move(*value);
}

// Gives the keys in stored order, with equal ones repeated. The values are not visited, so damage
// in them goes unnoticed.
Result<std::vector<std::string>> readBinaryPropertyListKeys(ByteView bytes) {
  Reader reader(bytes);
  const auto root = reader.rootDictionary();
  if (!root) return reader.failure();
  std::vector<std::string> keys;
  for (size_t i = 0; i < root->count; ++i) {
    auto key = reader.key(*root, i);
    if (!key) return reader.failure();
    keys.push_back(std::move(*key));
  }
  return keys;
}

Result<std::vector<Value>> readBinaryPropertyListValues(ByteView bytes, std::span<const std::string_view> keys) {
  Reader reader(bytes);
  const auto root = reader.rootDictionary();
  if (!root) return reader.failure();
  // A key that is found has a value that exists.
  std::vector<Value> values(keys.size());
  // Lets the search stop as soon as each key has its value. For the entries a=1, b=2, a=3 and the
  // key a, the first step finds 3 and the rest is not looked at.
  size_t missing = keys.size();
  // From the end, because the last of two equal keys is the one that a whole reading keeps.
  for (size_t i = root->count; missing > 0 && i-- > 0;) {
    const auto name = reader.member(*root, i);
    if (!name) return reader.failure();
    // An ASCII name is compared where it lies, which spares a string for each entry passed over.
    const bool isASCII = name->tag == Tag::ASCIIString;
    const std::optional<std::string> decoded = isASCII ? std::nullopt : stringValue(*name);
    // A name that is no readable string matches no key, and the search goes on. Reading the whole
    // list would fail on it.
    if (!isASCII && !decoded) continue;
    const std::string_view text = isASCII ? asText(name->payload) : std::string_view(*decoded);
    for (size_t k = 0; k < keys.size(); ++k) {
      // There is no early exit after a match, because the same key may be asked for twice and each
      // place needs its value. A place already filled keeps what it has.
      if (values[k].exists() || keys[k] != text) continue;
      // Depth 1, because the root dictionary already surrounds the value.
      auto value = reader.decode(reader.member(*root, root->count + i), 1);
      if (!value) return reader.failure();
      values[k] = std::move(*value);
      --missing;
    }
  }
  return values;
}

// A key that is absent is no failure: it gives a Value that does not exist.
Result<Value> readBinaryPropertyListValue(ByteView bytes, std::string_view key) {
  const std::string_view keys[] = {key};
  std::vector<Value> values = QD_TRY(readBinaryPropertyListValues(bytes, keys));
  return std::move(values.front());
}

}  // namespace quodra
