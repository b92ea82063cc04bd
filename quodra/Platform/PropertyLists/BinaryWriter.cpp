/*
 * Writes a checked value as a binary property list. A first pass walks the tree, gives each object
 * an index and stores short equal strings once; only then is the width of a reference known. A
 * second pass writes the objects in index order and notes their offsets, from which the offset
 * table and the trailer follow. The objects point into the caller's tree, which has to stay
 * unchanged until the document is done.
 */
#include <bit>
#include <deque>
#include <unordered_map>

#include <quodra/Platform/PropertyLists/BinaryLayout.h>
#include <quodra/Platform/PropertyLists/Formats.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

using namespace binaryList;

// Gives only 1, 2, 4 or 8, since an integer's marker can state no width but a power of two.
size_t widthFor(uint64_t number) {
  return number <= UINT8_MAX ? 1 : number <= UINT16_MAX ? 2 : number <= UINT32_MAX ? 4 : 8;
}

// Numbers the objects first, because the width of a reference depends on how many there are, and then writes them.
class Writer {
 public:
  explicit Writer(StringRespelling respell = nullptr) : _respell(respell) {}

  // `respelled`, when given, tells whether any string changed.
  Bytes document(const Value& root, bool* respelled = nullptr) && {
    const size_t rootReference = collect(root);
    if (respelled) *respelled = !_respellings.empty();
    // The highest index decides, not the count: 256 objects end at index 255 and still take one
    // byte for each reference.
    _referenceWidth = widthFor(_objects.size() - 1);

    append(_bytes, asBytes(kSignature));
    for (Object& object : _objects) {
      object.offset = _bytes.size();
      write(object);
    }

    const size_t offsetTable = _bytes.size();
    // Objects are written in order, so the last has the largest offset.
    const size_t offsetWidth = widthFor(_objects.back().offset);
    for (const Object& object : _objects) bigEndian(object.offset, offsetWidth);

    // The trailer is written front to back without gaps: 6 zero bytes, 2 widths of one byte and 3
    // fields of eight make its 32.
    bigEndian(0, kOffsetWidthField);
    for (const size_t width : {offsetWidth, _referenceWidth}) bigEndian(width, 1);
    for (const size_t field : {_objects.size(), rootReference, offsetTable}) bigEndian(field, 8);
    return std::move(_bytes);
  }

 private:
  struct Object {
    const Value* value;  // Null for a string, which may be a key and so no Value.
    std::string_view text{};
    std::vector<size_t> references{};
    size_t offset = 0;
  };

  size_t collectString(std::string_view text) {
    // An empty result keeps the original text. A replacement comes before the lookup below, so
    // strings that become equal are shared too.
    if (std::optional<std::string> respelled = _respell ? _respell(text) : std::nullopt) {
      text = _respellings.emplace_back(std::move(*respelled));
    }
    if (text.size() <= kLongestSharedString) {
      // The index is entered before the object exists, so the object has to be added right after
      // it.
      const auto [shared, isNew] = _sharedStrings.try_emplace(text, _objects.size());
      if (!isNew) return shared->second;
    }
    _objects.push_back({nullptr, text});
    return _objects.size() - 1;
  }

  size_t collect(const Value& value) {
    if (const std::string* text = value.string()) return collectString(*text);
    const size_t reference = _objects.size();
    // Takes its index ahead of its members, which puts the root at index 0.
    _objects.push_back({&value});

    std::vector<size_t> references;
    references.reserve(value.elements().size() + 2 * value.entries().size());
    for (const Value& member : value.elements()) references.push_back(collect(member));
    for (const auto& entry : value.entries()) references.push_back(collectString(entry.first));
    for (const auto& entry : value.entries()) references.push_back(collect(entry.second));
    // Looked up by index again, because collecting the members may have grown the vector and moved
    // its objects.
    _objects[reference].references = std::move(references);
    return reference;
  }

  void write(const Object& object) {
    if (!object.value) return string(object.text);
    switch (const Value& value = *object.value; value.kind()) {
      case Value::Kind::Boolean: return marker(Tag::Boolean, value.isTrue() ? kTrue : kFalse);
      case Value::Kind::Signed: return integer(*value.unsignedInteger());
      case Value::Kind::Unsigned: return unsignedInteger(*value.unsignedInteger());
      case Value::Kind::Real: return number(Tag::Real, std::bit_cast<uint64_t>(*value.real()), sizeof(double));
      case Value::Kind::Date: return number(Tag::Date, std::bit_cast<uint64_t>(value.date()->seconds), sizeof(double));
      case Value::Kind::Data: countedMarker(Tag::Data, value.data()->size()); return append(_bytes, *value.data());
      case Value::Kind::Array: countedMarker(Tag::Array, value.elements().size()); break;
      // Strings have gone the other way above, and checkWritable lets no further kind through, so
      // only a dictionary is left.
      default: countedMarker(Tag::Dictionary, value.entries().size());
    }
    // For a dictionary, collect() has put all the keys before all the values, as the format
    // demands.
    for (const size_t reference : object.references) bigEndian(reference, _referenceWidth);
  }

  void string(std::string_view text) {
    if (isASCII(text)) {
      countedMarker(Tag::ASCIIString, text.size());
      return append(_bytes, asBytes(text));
    }
    const std::u16string units = toUTF16(text);
    // The count is of 16-bit units, not of characters: one outside the basic plane counts as 2.
    countedMarker(Tag::UTF16String, units.size());
    for (const char16_t unit : units) bigEndian(unit, sizeof unit);
  }

  // Eight bytes are read as signed, so a number that needs the top bit takes sixteen.
  void unsignedInteger(uint64_t value) { number(Tag::Integer, value, value > INT64_MAX ? 16 : widthFor(value)); }
  // A pattern with its top bit set gets eight bytes, the width at which the reader takes a number
  // as signed.
  void integer(uint64_t bits) { number(Tag::Integer, bits, widthFor(bits)); }

  void number(Tag tag, uint64_t bits, size_t width) {
    // The exponent of the width goes into the marker: 8 bytes give 3, so a real opens with 0x23.
    marker(tag, static_cast<size_t>(std::countr_zero(width)));
    bigEndian(bits, width);
  }

  void countedMarker(Tag tag, size_t count) {
    // Fifteen is itself the sign that a count follows. An ASCII string of 14 bytes opens with
    // 0x5E, and one of 20 with 0x5F 0x10 0x14.
    marker(tag, std::min<size_t>(count, kCountFollows));
    if (count >= kCountFollows) integer(count);
  }

  void marker(Tag tag, size_t lowHalf) { bigEndian(static_cast<size_t>(tag) << 4 | lowHalf, 1); }

  // Bytes above the eighth are written as zeros, since shifting by 64 bits or more is undefined.
  // An integer of 16 bytes thus gets an empty high half.
  void bigEndian(uint64_t value, size_t width) {
    while (width-- > 0) _bytes.push_back(width < sizeof value ? static_cast<uint8_t>(value >> 8 * width) : 0);
  }

  const StringRespelling _respell;
  std::deque<std::string> _respellings;  // What the objects' texts point into; a deque does not move them.
  std::vector<Object> _objects;
  // The keys are views into the caller's tree or into _respellings, and do not own their text.
  std::unordered_map<std::string_view, size_t> _sharedStrings;
  size_t _referenceWidth = 0;
  Bytes _bytes;
};

}  // namespace

Bytes writeBinaryPropertyList(const Value& root) { return Writer().document(root); }

Bytes writeBinaryPropertyList(const Value& root, StringRespelling respell, bool& respelled) {
  return Writer(respell).document(root, &respelled);
}

}  // namespace quodra
