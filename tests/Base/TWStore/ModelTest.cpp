// Drives a store and standard containers with the same random changes, through growth, collection, saving and loading.
#include <map>
#include <random>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/URL.h>
#include <tests/Base/TWStore/SampleStore.h>
#include <tests/Support/RoundTrip.h>

namespace quodra::test {
namespace {

using Words = std::vector<uint32_t>;

// Each change function picks an action at random, applies it to the store and to the matching
// container, and checks the store's answer at once. The compare functions later read everything
// back. The parameter seeds the generator, so a failing seed repeats the same changes.
class StoreModel : public testing::TestWithParam<unsigned>, protected SampleStore {
 protected:
  struct Table {
    std::string name;
    std::string header;
    std::map<UnitID, std::string> units{};
    // The ID given last, kept even when that unit is freed: IDs go up by 4 and are not given
    // again, also after the image was replaced.
    uint32_t lastUnit = 0;
  };

  // The limit must not be zero, as it divides. For the same reason pickFrom needs a map with
  // something in it.
  uint32_t below(size_t limit) { return uint32_t(_random() % limit); }
  auto pickFrom(auto& map) { return std::next(map.begin(), below(map.size())); }

  std::string randomBytes(size_t length) {
    std::string bytes(length, 0);
    for (char& byte : bytes) byte = char(_random());
    return bytes;
  }

  // Inline strings, stored ones, and long ones that all have one hash.
  std::string randomString() {
    const std::string number = std::to_string(below(1500));
    const std::string padding(70, '.');
    // Of 20 kinds one is long, four are bare numbers of at most four digits, which fit inline, and
    // fifteen are stored. The long ones differ only at bytes 70 and 71, outside the first and last
    // 64 that the hash reads, so those of equal length collide.
    const uint32_t kind = below(20);
    return kind == 0 ? padding + number.substr(0, 2) + padding : kind < 5 ? number : "org.example." + number;
  }

  void changeTables() {
    // Removes only while more than three tables are left, so once the first is added changeUnits
    // has one to pick from.
    if (_tables.size() > 3 && below(3) == 0) {
      const auto table = pickFrom(_tables);
      ASSERT_OK(TWStoreRemoveTable(*store, table->first));
      _tables.erase(table);
      return;
    }
    const Table table{format("table %u", _random()), randomBytes(below(40))};
    const TableID id = must(TWStoreAddTable(*store, table.name, uint32_t(table.header.size())));
    ASSERT_OK(TWStoreWriteToHeader(*store, id, 0, asBytes(table.header)));
    ASSERT_TRUE(_tables.emplace(id, table).second);
  }

  void changeUnits() {
    // Half of the changes go to the first table, which grows large while the others stay small.
    auto& [id, table] = *(below(2) ? _tables.begin() : pickFrom(_tables));
    // A table without units can only get one. Otherwise 0 to 2 allocate, 3 resizes, 4 writes and 5
    // frees.
    const uint32_t action = table.units.empty() ? 0 : below(6);
    if (action < 3) {
      // One payload in fifty may have up to 29,999 bytes, which makes the image grow in leaps; the
      // others have at most 59, and may be empty.
      const std::string payload = randomBytes(below(50) ? below(60) : below(30'000));
      const UnitID unit = TWStoreAllocUnitWithData(*store, id, asBytes(payload));
      ASSERT_EQ(unit.value, table.lastUnit += 4);
      table.units[unit] = payload;
      return;
    }
    const auto unit = pickFrom(table.units);
    std::string& payload = unit->second;
    if (action == 3) {
      // At least 1, because a length of zero is refused. The string pads with zero bytes, so the
      // store must do the same when a unit gets longer.
      payload.resize(1 + below(100));
      ASSERT_EQ(TWStoreReallocUnit(*store, id, unit->first, payload.size()), unit->first);
    } else if (action == 4) {
      // The offset may equal the length, which leaves room only for an empty write at the very
      // end.
      const uint32_t offset = below(payload.size() + 1);
      const std::string bytes = randomBytes(below(payload.size() - offset + 1));
      ASSERT_OK(TWStoreWriteToUnit(*store, id, unit->first, offset, asBytes(bytes)));
      payload.replace(offset, bytes.size(), bytes);
    } else {
      TWStoreFreeUnit(*store, id, unit->first);
      ASSERT_FALSE(TWStoreGetUnit(*store, id, unit->first));
      table.units.erase(unit);
    }
  }

  void changeStrings() {
    const std::string string = randomString();
    // Looking the count up also enters strings that were never stored, with 0, so that the
    // comparison checks that they are absent.
    if (_stringCounts[string] > 0 && below(2)) {
      // Getting a string takes no reference and copying one does, so this release gives back one
      // that an earlier copy took.
      TWStringRelease(*store, strings, TWGetStringForCharacters(*store, strings, string));
      --_stringCounts[string];
    } else {
      ASSERT_TRUE(TWCopyStringForCharacters(*store, strings, string));
      ++_stringCounts[string];
    }
  }

  void changeArrays() {
    const uint32_t action = _arrays.empty() ? 0 : below(40);
    if (action < 2) {
      // Whole words only: 39 bytes give 9 values. One array in twenty starts with 300.
      const Words values = wordsOf(asBytes(randomBytes(below(20) ? below(40) : 1200)));
      _arrays[must(TWArrayCreate(*store, arrays, values))] = values;
      return;
    }
    auto& [array, values] = *pickFrom(_arrays);
    const uint32_t value = below(1000);
    const uint32_t index = below(values.size() + 1);
    if (action == 2) {
      TWArrayDispose(*store, arrays, array);
      // The name `array` refers to the key inside the element that is being erased, so a copy of
      // it is passed.
      _arrays.erase(ArrayID(array));
    } else if (action < 10) {
      ASSERT_OK(TWArrayAppendValue(*store, arrays, array, value));
      values.push_back(value);
    } else if (action < 20 || index == values.size()) {
      ASSERT_OK(TWArrayInsertValueAtIndex(*store, arrays, array, index, value));
      values.insert(values.begin() + index, value);
    } else if (action < 25) {
      ASSERT_OK(TWArraySetValueAtIndex(*store, arrays, array, index, value));
      values[index] = value;
    } else {
      ASSERT_OK(TWArrayRemoveValueAtIndex(*store, arrays, array, index));
      values.erase(values.begin() + index);
    }
  }

  // The keys collide, and include the values that mark empty and deleted buckets.
  void changeMap() {
    const uint32_t choices[] = {below(1500), below(40) * 511, 0xEEEEEEE1 + below(8), 0xDDDDDDD2 + below(8)};
    // Five keys in eight come from the plain range: half by the first draw, and a quarter of the
    // rest.
    const uint32_t key = choices[below(2) ? 0 : below(4)];
    if (below(3) == 0) {
      ASSERT_EQ(statusOf(TWMapRemoveValue(*store, keys, key)), _map.erase(key) ? Status::Success : Status::NotFound);
    } else {
      ASSERT_OK(TWMapSetValue(*store, keys, key, _map[key] = below(1000)));
    }
  }

  void changeBindings() {
    const std::string text = randomString();
    // Makes the text known to the comparison even if no reference to it is ever counted.
    _stringCounts.try_emplace(text, 0);
    const StringRef string = TWCopyStringForCharacters(*store, strings, text);
    if (below(3) == 0) {
      ASSERT_EQ(bool(TWStringBindingRemoveBindings(*store, bindings, string)), _bindings.erase(text) == 1);
    } else if (!_arrays.empty()) {
      // The array may be disposed of later while the binding keeps its ID. The comparison
      // therefore checks the values found against what the store now gives for that ID, not
      // against the model's arrays.
      ASSERT_OK(TWStringBindingSetBindings(*store, bindings, string, _bindings[text] = pickFrom(_arrays)->first));
    }
    // Gives back the reference taken above. From here the string stays stored only through a
    // binding or through references counted elsewhere.
    TWStringRelease(*store, strings, string);
  }

  void replaceImage(int way) {
    const URL url = URL::file(scratchPath(format("store %u", _random())));
    if (way == 0) {
      ASSERT_TRUE(_TWStoreGarbageCollect(*store, TWStoreCollect::Forced));
      ASSERT_EQ(headerOf(*store).garbageLength(), 0u);
    } else if (way == 1) {
      ASSERT_OK(_TWStoreWriteToURL(*store, url));
      store = must(_TWStoreCreateWithURL(url));
    } else {
      store = must(roundTrip(store));
    }
  }

  void compareTables() {
    // The seven are the tables that SampleStore adds.
    EXPECT_EQ(TWStoreGetUnitCount(*store, kTWStoreCatalog), _tables.size() + 7);
    for (const auto& [id, table] : _tables) {
      ASSERT_EQ(must(TWStoreGetTableWithName(*store, table.name)), id);
      ASSERT_EQ(asText(*TWStoreGetHeader(*store, id)), table.header);
      std::map<UnitID, std::string> units;
      _TWStoreEnumerateUnits(*store, id, [&](UnitID unit, ByteView payload) { units[unit] = asText(payload); });
      ASSERT_TRUE(units == table.units);
      for (const auto& [unit, payload] : units) ASSERT_EQ(asText(TWStoreGetUnit(*store, id, unit).value()), payload);
    }
  }

  void compareStringsAndBindings() {
    size_t stored = 0;
    for (const auto& [text, count] : _stringCounts) {
      // Strings of up to four bytes live in the reference itself and take no unit. A longer one is
      // stored once, however many references and bindings it has.
      const bool isStored = text.size() > 4 && (count > 0 || _bindings.contains(text));
      stored += isStored;
      const StringRef string = TWGetStringForCharacters(*store, strings, text);
      ASSERT_EQ(TWStringGetCharactersPtr(*store, strings, string).view(), isStored || text.size() <= 4 ? text : "");

      const auto found = TWStringBindingFindStringAndBindings(*store, bindings, text);
      ASSERT_EQ(statusOf(found), _bindings.contains(text) ? Status::Success : Status::NotFound);
      if (!found) continue;
      ASSERT_EQ(found->array, _bindings[text]);
      ASSERT_THAT(valuesOf(found->array), testing::ElementsAreArray(found->values));
    }
    EXPECT_EQ(TWStoreGetUnitCount(*store, strings.dataTable), stored);
    EXPECT_EQ(TWStringBindingCopyRBStrings(*store, bindings).size(), _bindings.size());
  }

  void compareArraysAndMap() {
    EXPECT_EQ(TWStoreGetUnitCount(*store, arrays.headerTable), _arrays.size());
    for (const auto& [array, values] : _arrays) {
      ASSERT_EQ(valuesOf(array), values);
      Words enumerated(values.size());
      _TWArrayEnumerateAllValues(*store, arrays, array, [&](uint32_t at, uint32_t value) { enumerated[at] = value; });
      ASSERT_EQ(enumerated, values);
    }
    std::map<uint32_t, uint32_t> map;
    _TWMapEnumerateKeysAndValues(*store, keys, [&](uint32_t key, uint32_t value) { map[key] = value; });
    ASSERT_EQ(map, _map);
    for (const auto& [key, value] : _map) ASSERT_EQ(must(TWMapGetValue(*store, keys, key)), value);
  }

  void compare() {
    ASSERT_TRUE(_TWStoreValidate(*store, TWStoreValidation::CheckUnits | TWStoreValidation::PrintProblems));
    compareTables();
    compareStringsAndBindings();
    compareArraysAndMap();
  }

 private:
  std::mt19937 _random{GetParam()};
  std::map<TableID, Table> _tables;
  std::map<std::string, int> _stringCounts;
  std::map<ArrayID, Words> _arrays;
  std::map<uint32_t, uint32_t> _map;
  std::map<std::string, ArrayID> _bindings;
};

TEST_P(StoreModel, AgreesWithStandardContainers) {
  // A failed ASSERT leaves only the helper it stands in, so the loops ask for failures themselves,
  // lest a store and a model that have parted be driven further.
  for (int round = 0; round < 6 && !HasFailure(); ++round) {
    for (int step = 0; step < 600 && !HasFailure(); ++step) {
      // Step 0 adds the first table before changeUnits needs one.
      if (step % 25 == 0) changeTables();
      changeUnits();
      changeStrings();
      changeArrays();
      changeMap();
      changeBindings();
    }
    compare();
    // Six rounds take each of the three ways twice. Comparing before and after tells a wrong
    // change from a wrong replacement.
    replaceImage(round % 3);
    compare();
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, StoreModel, testing::Values(1, 2, 3));

}  // namespace
}  // namespace quodra::test
