// The edges of strings, arrays, maps and bindings. ModelTest.cpp has their everyday behaviour.
#include <tests/Base/TWStore/SampleStore.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::Pair;
using StoreContainers = StoreFixture;

TEST_F(StoreContainers, ShortStringsLiveInTheirReference) {
  // Up to four bytes are packed into the reference, the first lowest: "abc" is 0x61, 0x62 and
  // 0x63, giving 0x00636261. The top bit marks a string kept in the table, so "ab\xC3\xA9" cannot
  // be packed, although it has four bytes: its last byte, 0xA9, would set that bit. It becomes the
  // table's first string and "abcde" its second.
  const std::pair<std::string, uint32_t> cases[] = {
      {"a", 0x61}, {"abc", 0x00636261}, {"abcd", 0x64636261}, {"ab\xC3\xA9", 0x80000001}, {"abcde", 0x80000002}};
  for (const auto& [string, reference] : cases) {
    EXPECT_EQ(TWCopyStringForCharacters(*store, strings, string).value, reference);
    EXPECT_EQ(TWStringCopyRBString(*store, strings, StringRef(reference)), string);
  }
  EXPECT_FALSE(TWCopyStringForCharacters(*store, strings, ""));
  EXPECT_FALSE(TWStringCopyRBString(*store, strings, {}));
  // Only two strings were stored, so the third number refers to nothing.
  EXPECT_FALSE(TWStringCopyRBString(*store, strings, StringRef(0x80000003)));
  EXPECT_FALSE(TWStringCopyRBString(*store, strings, StringRef(0xFF))) << "not UTF-8";

  char buffer[6] = "?????";
  size_t length = 0;
  // Five characters need six bytes with the terminator. The call fails, but still reports the
  // length a caller must make room for.
  EXPECT_FALSE(TWStringGetCharacters(*store, strings, StringRef(0x80000002), {buffer, 5}, length));
  EXPECT_EQ(length, 5u);
  EXPECT_TRUE(TWStringGetCharacters(*store, strings, StringRef(0x00636261), buffer, length));
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(StoreContainers, ConstantStringsOutliveEveryRelease) {
  const StringRef counted = TWCopyStringForCharacters(*store, strings, "counted first");
  // Making a counted string constant keeps its reference, so those already handed out stay valid.
  EXPECT_EQ(TWGetConstStringForCharacters(*store, strings, "counted first"), counted);
  for (const StringRef string : {counted, TWGetConstStringForCharacters(*store, strings, "born constant")}) {
    TWStringRetain(*store, strings, string);
    // Three releases outnumber the one creation and one retain, so a string that was still counted
    // would be gone.
    for (int n = 0; n < 3; ++n) TWStringRelease(*store, strings, string);
    EXPECT_TRUE(TWStringGetCharactersPtr(*store, strings, string));
  }
}

TEST_F(StoreContainers, ArrayCapacityFollowsTheCount) {
  const ArrayID array = must(TWArrayCreate(*store, arrays, std::vector<uint32_t>{5, 0, 7, 8, 9}));
  const auto header = [&] { return wordsOf(*TWStoreGetUnit(*store, arrays.headerTable, UnitID(array.value))); };
  // The words are the unit that holds the values, the capacity and the count.
  EXPECT_THAT(header(), ElementsAre(4, 5, 5));
  // An index equal to the count appends, as on the next line; one beyond it would leave a gap. The
  // sixth value then takes the capacity from 5 to 8.
  EXPECT_FAILS(TWArraySetValueAtIndex(*store, arrays, array, 6, 1), Status::OutOfBounds);
  EXPECT_OK(TWArraySetValueAtIndex(*store, arrays, array, 5, 1));
  EXPECT_THAT(header(), ElementsAre(4, 8, 6));
  EXPECT_FAILS(TWArrayRemoveValueAtIndex(*store, arrays, array, 6), Status::OutOfBounds);
  // Values move down after each removal, so index 3 removes 8, 9 and 1 in turn. Three values
  // remain and the capacity falls to 4.
  for (int n = 0; n < 3; ++n) EXPECT_OK(TWArrayRemoveValueAtIndex(*store, arrays, array, 3));
  EXPECT_THAT(header(), ElementsAre(4, 4, 3));

  std::vector<std::pair<uint32_t, uint32_t>> seen;
  _TWArrayEnumerateAllValues(*store, arrays, array, [&](uint32_t index, uint32_t value) {
    // The callback empties the array and then grows the store, which may move its memory. The walk
    // must still deliver the values the array had when it began, leaving out the zero at index 1.
    if (seen.empty()) must(TWArrayRemoveAllValues(*store, arrays, array));
    addGarbage(1'000'000);
    seen.emplace_back(index, value);
  });
  EXPECT_THAT(seen, ElementsAre(Pair(0, 5), Pair(2, 7)));
  EXPECT_THAT(header(), ElementsAre(0, 0, 0));
  EXPECT_EQ(TWStoreGetUnitCount(*store, arrays.valuesTable), 0u);

  EXPECT_FAILS(TWArrayRemoveAllValues(*store, arrays, array), Status::GenericFailure);
  EXPECT_FAILS(TWArrayAppendValue(*store, arrays, {}, 1), Status::BadParameter);
  EXPECT_FAILS(TWArrayAppendValue(*store, arrays, ArrayID(8), 1), Status::UnitNotFound);
  // A forged header: it claims one value in unit 4 of the values table, which was freed when the
  // array was emptied.
  EXPECT_OK(TWStoreWriteRecord(*store, arrays.headerTable, UnitID(array.value), std::array{4, 4, 1}));
  EXPECT_FAILS(TWArrayAppendValue(*store, arrays, array, 1), Status::BadData);
}

TEST_F(StoreContainers, AMapGrowsWhenHalfFull) {
  const auto header = [&] { return wordsOf(*TWStoreGetHeader(*store, keys.table)); };
  for (uint32_t key = 0; key < 256; ++key) ASSERT_OK(TWMapSetValue(*store, keys, key, 1));
  // The third word is the number of buckets, the fourth how many are unused (511 - 256 = 255) and
  // the fifth half the buckets, below which the unused may not fall. The two after it are the keys
  // that mark empty and removed buckets.
  EXPECT_THAT(header(), ElementsAre(0, 4, 511, 255, 255, 0xEEEEEEE1, 0xDDDDDDD2, 0));
  ASSERT_OK(TWMapSetValue(*store, keys, 0xEEEEEEE3, 1));
  // This key is the mark for empty buckets, so the map has to choose another mark. 0xEEEEEEE3 has
  // just been taken as a key, which leaves 0xEEEEEEE5. The 257th key had already made the map
  // grow, and 1021 - 258 leaves 763 unused.
  ASSERT_OK(TWMapSetValue(*store, keys, 0xEEEEEEE1, 1));
  EXPECT_THAT(header(), ElementsAre(0, 8, 1021, 763, 510, 0xEEEEEEE5, 0xDDDDDDD2, 0));
  EXPECT_EQ(TWStoreGetUnitCount(*store, keys.table), 1u);

  ASSERT_OK(TWStoreRemoveTable(*store, keys.table));
  for (int n = 0; n < 2; ++n) EXPECT_FAILS(TWMapGetValue(*store, keys, 1), Status::BadData);
  EXPECT_FAILS(TWMapInit(*store, "Keys"), Status::NotFound);
}

TEST_F(StoreContainers, RemovalLeavesNoMarksAtTheEndOfAChain) {
  const auto buckets = [&] { return wordsOf(*TWStoreGetUnit(*store, keys.table, UnitID(4))); };
  const auto empty = buckets();
  // With 511 buckets both keys belong in bucket 510, so the second is stored further along the
  // chain.
  for (const uint32_t key : {510, 510 + 511}) ASSERT_OK(TWMapSetValue(*store, keys, key, 0));
  ASSERT_OK(TWMapRemoveValue(*store, keys, 510));
  // The mark keeps the chain unbroken, so a search for the second key does not stop here. Once
  // that key goes too, nothing follows and the marks are cleared.
  EXPECT_EQ(buckets()[510], 0xDDDDDDD2);
  ASSERT_OK(TWMapRemoveValue(*store, keys, 510 + 511));
  EXPECT_EQ(buckets(), empty);
}

TEST_F(StoreContainers, BindableKeysSkipTheFourHighest) {
  EXPECT_EQ(TWBindableKeyMapNextKey(*store, keys), 0u);
  EXPECT_EQ(TWBindableKeyMapNextKey(*store, keys), 1u);
  // Puts the counter at the last key it may give out; the next call starts again at 0.
  ASSERT_OK(TWMapWriteToHeader(*store, keys, 0, bytesOf(0xFFFFFFFB)));
  EXPECT_EQ(TWBindableKeyMapNextKey(*store, keys), 0xFFFFFFFB);
  EXPECT_EQ(TWBindableKeyMapNextKey(*store, keys), 0u);
  for (int n = 0; n < 2; ++n) EXPECT_EQ(TWBindableKeyMapNextKey(*store, strings.map), 0u);
}

}  // namespace
}  // namespace quodra::test
