// A store with one table of every kind, and ways to look at and tamper with its image.
#pragma once

#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/TWBindableKeyMap.h>
#include <quodra/Base/TWStore/TWStringBinding.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

// A copy, which stays as it was when the store changes.
inline Bytes imageOf(const _TWStore& store) { return copyBytes(store.forReading().usedBytes()); }
// Refers into the image itself, so take it anew after a change that may move the image.
inline const TWStore2::Data& headerOf(const _TWStore& store) { return store.forReading().getData(); }

inline Result<std::shared_ptr<_TWStore>> loadImage(ByteView image) {
  return std::make_shared<_TWStore>(QD_TRY(TWStore2::Store::CreateWithBytes(image)));
}

// Bytes after the last whole word are dropped: 99 bytes give 24 words.
inline std::vector<uint32_t> wordsOf(ByteView bytes) {
  std::vector<uint32_t> words;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) words.push_back(loadUnaligned<uint32_t>(&bytes[at]));
  return words;
}

// The store is made by its member initializer, before the constructor's body runs. The body adds
// the tables first, since each Init looks them up by name, and the bindings come after the strings
// and arrays they are built on.
struct SampleStore {
  SampleStore() {
    must(TWStringStoreAddTable(*store, "String"));
    must(TWStoreAddTable(*store, "StringData"));
    must(TWArrayStoreAddTable(*store, "Array"));
    must(TWArrayStoreAddTable(*store, "ArrayData"));
    must(TWStringBindingStoreAddTable(*store, "Binding"));
    must(TWBindableKeyMapAddTable(*store, "Keys"));
    records = must(TWStoreAddTable(*store, "Record", 8));
    strings = must(TWStringStoreInit(*store, "String", "StringData"));
    arrays = must(TWArrayStoreInit(*store, "Array", "ArrayData"));
    bindings = must(TWStringBindingStoreInit(*store, "Binding", strings, arrays));
    keys = must(TWBindableKeyMapInit(*store, "Keys"));
  }

  UnitID add(std::string_view payload) { return TWStoreAllocUnitWithData(*store, records, asBytes(payload)); }

  // Copies the bytes, so the text outlives later changes; a missing unit gives nullopt, an empty
  // one an empty string.
  std::optional<std::string> text(UnitID unit) const {
    const auto payload = TWStoreGetUnit(*store, records, unit);
    return payload ? std::optional(std::string(asText(*payload))) : std::nullopt;
  }

  std::vector<uint32_t> valuesOf(ArrayID array) const {
    const auto values = TWArrayGetValues(*store, arrays, array);
    return {values.begin(), values.end()};
  }

  // Freed at once, the unit's bytes remain as garbage until a collection.
  void addGarbage(size_t length) { TWStoreFreeUnit(*store, records, TWStoreAllocUnit(*store, records, length)); }

  const TWStore2::Table& tableRecord(TableID table) const { return *store->forReading().getTable(table); }
  const TWStore2::Unit& unitRecord(UnitID unit) const { return *store->forReading().getUnit(records, unit); }
  // Takes a field as read from the image and writes in its place, past the checks of the public
  // functions. Tests use it to reach states that would take too long or could not be reached
  // otherwise.
  void overwrite(const uint32_t& field, uint32_t value) { store->forWriting().put(field, value); }

  std::shared_ptr<_TWStore> store = must(TWStoreCreateMutable());
  TableID records;
  TWStringStore strings;
  TWArrayStore arrays;
  TWStringBindingStore bindings;
  TWMap keys;
};

struct StoreFixture : testing::Test, SampleStore {};

}  // namespace quodra::test
