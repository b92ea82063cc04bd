// The strings of a store. One of up to four bytes lives in its reference; a longer one is stored once and counted.
// The empty string and "no string" are both the zero reference. Readers and writers as in TWStore.h.
#pragma once

#include <span>

#include <quodra/Base/TWStore/TWMap.h>

namespace quodra {

struct TWStringStore {
  TWMap map;
  TableID dataTable;
};

// The bytes of a string: a view into the image, or the few bytes of an inline string held in this object. Keep it in
// a variable for as long as its view() is in use. It tests false, and is empty, when there is no such string.
class StringCharacters {
 public:
  StringCharacters() = default;
  explicit StringCharacters(std::string_view stored) : _stored(stored) {}
  explicit StringCharacters(StringRef inlined) : _inlined(inlined) {}

  std::string_view view() const {
    if (!_inlined) return _stored;
    return {reinterpret_cast<const char*>(&_inlined), (size_t(std::bit_width(_inlined.value)) + 7) / 8};
  }
  operator std::string_view() const { return view(); }
  explicit operator bool() const { return _inlined || !_stored.empty(); }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  std::string_view _stored;
  StringRef _inlined;
};

// Adds the map. The table for the strings' bytes is an ordinary one, added with TWStoreAddTable.
Result<> TWStringStoreAddTable(_TWStore& store, std::string_view name);
Result<TWStringStore> TWStringStoreInit(const _TWStore& store, std::string_view mapName, std::string_view dataName);

// The reference of a string that the store has, else none. A string that fits inline always has one.
StringRef TWGetStringForCharacters(const _TWStore& store, const TWStringStore& strings, std::string_view text);

// Adds the string, or one more count of it, which the caller owns. None on failure.
[[nodiscard]] StringRef TWCopyStringForCharacters(_TWStore& store, const TWStringStore& strings, std::string_view text);

// Adds the string if need be and makes it constant: it is never counted or freed again. None on failure.
[[nodiscard]] StringRef TWGetConstStringForCharacters(_TWStore& store, const TWStringStore& strings,
                                                      std::string_view text);

// Both accept any reference, none included.
void TWStringRetain(_TWStore& store, const TWStringStore& strings, StringRef string);
void TWStringRelease(_TWStore& store, const TWStringStore& strings, StringRef string);

StringCharacters TWStringGetCharactersPtr(const _TWStore& store, const TWStringStore& strings, StringRef string);

// As TWStoreGetUnitPlace, for a string: 0 for one that lies in its reference, and for one that cannot be had.
uint32_t TWStringGetPlace(const _TWStore& store, const TWStringStore& strings, StringRef string);
// The characters of `string` read at its place, which takes no index; none when that place does not hold it.
StringCharacters TWStringGetCharactersAtPlace(const _TWStore& store, StringRef string, uint32_t place);

// Always sets `length`. Copies the bytes and a zero byte when both fit; a missing string counts as empty.
bool TWStringGetCharacters(const _TWStore& store, const TWStringStore& strings, StringRef string,
                           std::span<char> buffer, size_t& length);

// Nothing when there is no such string or it is not UTF-8.
std::optional<std::string> TWStringCopyRBString(const _TWStore& store, const TWStringStore& strings, StringRef string);

// Part of the stored format. It reads at most the first and the last 64 bytes.
uint64_t _TWStringHash(std::string_view text);

}  // namespace quodra
