/*
 * Interns strings in a store. A short text is packed into its 32-bit reference. A longer one gets
 * one unit in a data table, holding a reference count and the bytes, and a map from unit
 * identifiers finds it again by hashing and comparing those bytes. Lookups go through
 * TWGetStringForCharacters, and both creating functions call it first so that equal texts share a
 * unit. Unit and map entry must come and go together: the unit is allocated before its entry and
 * freed after it.
 */
#include <cstring>

#include <quodra/Base/Logs.h>
#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/TWString.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

using TWStore2::Store;

// A string's unit is this and then its bytes.
using ReferenceCount = uint32_t;
// Zero is free to serve as this mark because a counted string is freed at 1 and its count is never
// lowered to 0.
constexpr ReferenceCount kConstant = 0;

// Set in a reference to a unit, clear in one that carries the text itself.
constexpr uint32_t kStoredBit = 0x80000000;

bool isStored(StringRef string) { return string.value & kStoredBit; }
// Undoes referenceTo, which drops the two low bits of the identifier to make room for the flag, so
// identifiers must be multiples of 4. Unit 0x1234 becomes 0x8000048D, and 0x48D * 4 is 0x1234
// again.
UnitID unitOf(StringRef string) { return UnitID((string.value & ~kStoredBit) * 4); }
StringRef referenceTo(UnitID unit) { return StringRef(kStoredBit | unit.value / 4); }

// Empty when the unit is missing or has no bytes.
std::string_view textIn(std::optional<ByteView> payload) {
  return payload && payload->size() > sizeof(ReferenceCount) ? asText(payload->subspan(sizeof(ReferenceCount))) : "";
}

uint32_t _TWStringStoreGetHashForUnit(TableID data, const _TWStore& store, uint32_t unit) {
  return uint32_t(_TWStringHash(textIn(TWStoreGetUnit(store, data, UnitID(unit)))));
}

// Whether the unit holds the count and then exactly these bytes. One of another length is passed over unread.
bool unitHolds(const TWStore2::Unit* unit, std::string_view text) {
  return unit && unit->payloadLength == sizeof(ReferenceCount) + uint64_t(text.size()) &&
         std::memcmp(unit->payload().data() + sizeof(ReferenceCount), text.data(), text.size()) == 0;
}

bool _TWStringStoreUnitMatchesString(TableID data, const _TWStore& store, uint32_t unit, std::string_view text) {
  return unitHolds(store.forReading().getUnit(data, UnitID(unit)), text);
}

// Null when the unit is missing or shorter than a count. The pointer leads into the image, so it
// must not be kept across a write.
const ReferenceCount* countOf(const _TWStore& store, const TWStringStore& strings, StringRef string) {
  return TWStoreGetRecord<ReferenceCount>(store, strings.dataTable, unitOf(string));
}

// The bytes must be in the unit before the map gets its key, since the map hashes and compares
// keys through the unit. If either step fails, the transaction ends uncommitted and the caller
// gets an empty reference. The map's value is unused, hence 0.
StringRef addString(_TWStore& handle, const TWStringStore& strings, std::string_view text, ReferenceCount count) {
  Bytes payload = copyBytes(bytesOf(count));
  append(payload, asBytes(text));

  Store::Transaction transaction(handle.forWriting());
  const UnitID unit = TWStoreAllocUnitWithData(handle, strings.dataTable, payload);
  if (!unit || !TWMapSetValue(handle, strings.map, unit.value, 0)) return {};
  transaction.commit();
  return referenceTo(unit);
}

}  // namespace

// Starts from the length and takes `hash * 17 + byte` for each byte read, then folds in the length
// again. For "ab": 2, then 131, then 2325, and finally 2325 + (2325 << 2) = 11625. Lookups and the
// map's hash callback both cut the result to 32 bits and must go on agreeing.
uint64_t _TWStringHash(std::string_view text) {
  constexpr size_t kEndLength = 64;
  uint64_t hash = text.size();
  const auto mix = [&hash](std::string_view bytes) {
    const auto at = [&](size_t index) { return uint32_t(uint8_t(bytes[index])); };
    // Eight steps of `hash * 17 + byte` at a time: neighbouring bytes, then pairs, then fours are joined within one
    // little-endian word, no lane wide enough to carry into the next.
    constexpr uint64_t k17To4 = 17 * 17 * 17 * 17;
    for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
      uint64_t word;
      std::memcpy(&word, bytes.data(), sizeof word);
      // Each 16-bit lane becomes first byte * 17 + second, at most 255 * 18 = 4590. The next line
      // joins two lanes into at most 4590 * 290 = 1331100, well within 32 bits.
      const uint64_t pairs = (word & 0x00FF00FF00FF00FF) * 17 + (word >> 8 & 0x00FF00FF00FF00FF);
      const uint64_t fours = (pairs & 0x0000FFFF0000FFFF) * (17 * 17) + (pairs >> 16 & 0x0000FFFF0000FFFF);
      hash = hash * (k17To4 * k17To4) + ((fours & 0xFFFFFFFF) * k17To4 + (fours >> 32));
    }
    if (bytes.size() >= 4) {
      hash = hash * k17To4 + (((at(0) * 17 + at(1)) * 17 + at(2)) * 17 + at(3));
      bytes.remove_prefix(4);
    }
    // At most three bytes are left here. They are read as unsigned so that bytes from 0x80 up hash
    // alike whether or not char is signed.
    for (const unsigned char byte : bytes) hash = hash * 17 + byte;
  };
  if (text.size() <= 2 * kEndLength) {
    mix(text);
  } else {
    // Of a 200-byte text only bytes 0 to 63 and 136 to 199 count. Texts of one length that differ
    // only between them share a hash, and the full comparison in unitHolds tells them apart.
    mix(text.substr(0, kEndLength));
    mix(text.substr(text.size() - kEndLength));
  }
  return hash + (hash << (text.size() & 7));
}

// Adds the map's table. TWStringStoreInit looks up the data table by its own name and fails when
// there is none.
Result<> TWStringStoreAddTable(_TWStore& store, std::string_view name) { return TWMapAddMapTable(store, name); }

Result<TWStringStore> TWStringStoreInit(const _TWStore& store, std::string_view mapName, std::string_view dataName) {
  const TableID data = QD_TRY(TWStoreGetTableWithName(store, dataName));
  TWMapCallbacks callbacks;
  // The callbacks capture just the table identifier and get the store with each call, so they hold
  // no pointer into it.
  callbacks.hashKey = [data](const _TWStore& in, uint32_t unit) {
    return _TWStringStoreGetHashForUnit(data, in, unit);
  };
  callbacks.keyMatchesBytes = [data](const _TWStore& in, uint32_t unit, std::string_view text) {
    return _TWStringStoreUnitMatchesString(data, in, unit, text);
  };
  TWMap map = QD_TRY(TWMapInit(store, mapName, std::move(callbacks)));
  return TWStringStore{std::move(map), data};
}

// Never adds anything: an empty reference means the text is not stored, or is itself empty.
StringRef TWGetStringForCharacters(const _TWStore& store, const TWStringStore& strings, std::string_view text) {
  if (text.size() <= sizeof(StringRef)) {
    StringRef inlined;
    text.copy(reinterpret_cast<char*>(&inlined.value), text.size());
    // On a little-endian machine the fourth byte lands on the flag bit. "abcd" fits inline, but
    // four bytes ending in 0x80 or above would pass for a stored reference and so go to the map.
    if (!isStored(inlined)) return inlined;
  }
  // The map's own match, without its call through a function object at each probe.
  const Store& engine = store.forReading();
  const auto entry = TWMapFindEntry(store, strings.map, uint32_t(_TWStringHash(text)), [&](uint32_t key) {
    return unitHolds(engine.getUnit(strings.dataTable, UnitID(key)), text);
  });
  return entry ? referenceTo(UnitID(entry->key)) : StringRef();
}

// The caller gets one count of its own, to be given back with TWStringRelease: a new string starts
// at 1, a found one is retained. Inline and constant strings are not counted.
StringRef TWCopyStringForCharacters(_TWStore& store, const TWStringStore& strings, std::string_view text) {
  if (text.empty()) return {};
  const StringRef string = TWGetStringForCharacters(store, strings, text);
  if (!string) return addString(store, strings, text, 1);
  TWStringRetain(store, strings, string);
  return string;
}

// Makes the string permanent. Writing 0 over an existing count drops what earlier holders had
// added, and their later releases then change nothing.
StringRef TWGetConstStringForCharacters(_TWStore& store, const TWStringStore& strings, std::string_view text) {
  if (text.empty()) return {};
  const StringRef string = TWGetStringForCharacters(store, strings, text);
  if (!string) return addString(store, strings, text, kConstant);
  if (isStored(string) && !TWStoreWriteRecord(store, strings.dataTable, unitOf(string), kConstant)) return {};
  return string;
}

void TWStringRetain(_TWStore& store, const TWStringStore& strings, StringRef string) {
  if (!isStored(string)) return;
  const ReferenceCount* count = countOf(store, strings, string);
  if (!count) {
    QD_LOG_DEBUG(kStoreLog, "TWStringRetain: string entry not found");
  } else if (*count != kConstant) {
    store.forWriting().put(*count, *count + 1);
  }
}

// At a count of 2 this only lowers it to 1; the next release removes the entry and the unit, after
// which remaining references to it find nothing.
void TWStringRelease(_TWStore& store, const TWStringStore& strings, StringRef string) {
  if (!isStored(string)) return;
  const ReferenceCount* count = countOf(store, strings, string);
  if (!count) {
    QD_LOG_DEBUG(kStoreLog, "TWStringRelease: string entry not found");
  } else if (*count == 1) {
    TWMapRemoveValue(store, strings.map, unitOf(string).value).ignore();  // first: the map hashes the unit's bytes
    TWStoreFreeUnit(store, strings.dataTable, unitOf(string));
  } else if (*count != kConstant) {
    store.forWriting().put(*count, *count - 1);
  }
}

// For a stored string the characters are a view into the image, good until the next write. A
// missing unit gives empty text and a debug message.
StringCharacters TWStringGetCharactersPtr(const _TWStore& store, const TWStringStore& strings, StringRef string) {
  if (!isStored(string)) return StringCharacters(string);
  const auto payload = TWStoreGetUnit(store, strings.dataTable, unitOf(string));
  const std::string_view text = textIn(payload);
  if (!payload) {
    QD_LOG_DEBUG(kStoreLog, "TWStringGetCharactersPtr: string entry not found");
  } else if (text.empty()) {
    QD_LOG_DEBUG(kStoreLog, "TWStringGetCharactersPtr: string entry invalid length %u", payload->size());
  }
  return StringCharacters(text);
}

// 0 for an inline string, which has no unit, as for one that is not found.
uint32_t TWStringGetPlace(const _TWStore& store, const TWStringStore& strings, StringRef string) {
  return isStored(string) ? TWStoreGetUnitPlace(store, strings.dataTable, unitOf(string)) : 0;
}

StringCharacters TWStringGetCharactersAtPlace(const _TWStore& store, StringRef string, uint32_t place) {
  if (!isStored(string)) return StringCharacters(string);
  const std::optional<PlacedUnit> unit = TWStoreGetUnitAtPlace(store, place);
  // A place does not say whose unit lies there, so the identifier is compared and a mismatch gives
  // empty characters.
  if (!unit || unit->id != unitOf(string)) return {};
  return StringCharacters(textIn(unit->payload));
}

// Needs room for a closing NUL: five characters fail with a buffer of 5 and fit in 6. On failure
// `length` still tells the size and the buffer is untouched.
bool TWStringGetCharacters(const _TWStore& store, const TWStringStore& strings, StringRef string,
                           std::span<char> buffer, size_t& length) {
  const StringCharacters characters = TWStringGetCharactersPtr(store, strings, string);
  length = characters.view().size();
  if (length >= buffer.size()) return false;
  buffer[characters.view().copy(buffer.data(), length)] = '\0';
  return true;
}

// The copy stays good across later writes. Bytes that are not valid UTF-8 give nullopt.
std::optional<std::string> TWStringCopyRBString(const _TWStore& store, const TWStringStore& strings, StringRef string) {
  const StringCharacters characters = TWStringGetCharactersPtr(store, strings, string);
  if (!characters || !isValidUTF8(characters)) return std::nullopt;
  return std::string(characters.view());
}

}  // namespace quodra
