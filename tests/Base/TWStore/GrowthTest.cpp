// How the buckets of an identifier cache grow: into room that their store left after them, and nowhere else.
#include <tests/Base/TWStore/SampleStore.h>

namespace quodra::test {
namespace {

using TWStore2::Store;

// Units whose payload is their number, counted from 0 in each table.
struct NumberedUnits {
  UnitID add(TableID table, uint32_t number) {
    return TWStoreAllocUnitWithData(*store, table, asBytes(std::string_view(reinterpret_cast<char*>(&number), 4)));
  }

  // Every unit up to `count` is found with its number, and validation finds nothing wrong.
  void expectWhole(TableID table, uint32_t count) const {
    for (uint32_t number = 0; number < count; ++number) {
      const auto payload = TWStoreGetUnit(*store, table, UnitID(4 * (number + 1)));
      ASSERT_TRUE(payload && payload->size() == 4) << number;
      ASSERT_EQ(loadUnaligned<uint32_t>(payload->data()), number);
    }
    EXPECT_TRUE(_TWStoreValidate(*store, TWStoreValidation::CheckUnits | TWStoreValidation::PrintProblems));
  }

  std::shared_ptr<_TWStore> store = filling(must(TWStoreCreateMutable()));

  static std::shared_ptr<_TWStore> filling(std::shared_ptr<_TWStore> store) {
    TWStoreSetFilling(*store, true);
    return store;
  }
};

// A table as large as the largest of a full device's: its buckets hold about 25 values each. Only a store being filled
// gives them room; any other moves a bucket whole for each value, about 100 bytes a unit.
TEST(StoreGrowth, FillingATableLeavesGarbageInProportionToItsSize) {
  for (const bool filling : {true, false}) {
    SCOPED_TRACE(filling ? "filling" : "not filling");
    NumberedUnits units;
    TWStoreSetFilling(*units.store, filling);
    const TableID table = must(TWStoreAddTable(*units.store, "Table"));
    constexpr uint32_t kCount = 100'000;
    for (uint32_t number = 0; number < kCount; ++number) ASSERT_TRUE(units.add(table, number));
    units.expectWhole(table, kCount);
    const uint32_t garbage = headerOf(*units.store).garbageLength();
    if (filling) {
      EXPECT_LT(garbage, 32 * kCount);
    } else {
      EXPECT_GT(garbage, 64 * kCount);
    }
  }
}

// The sixteen buckets of each table fill in turn, so the same bucket of each grows every sixteenth unit. A bucket that
// moved with room, in a transaction that is then undone or in an image that is then replaced, leaves its place to
// another bucket that has none.
TEST(StoreGrowth, ABucketGrowsOnlyIntoRoomThatItsStoreStillKnows) {
  for (const bool undone : {true, false}) {
    SCOPED_TRACE(undone ? "undone" : "replaced");
    NumberedUnits units;
    const TableID first = must(TWStoreAddTable(*units.store, "First"));
    const TableID second = must(TWStoreAddTable(*units.store, "Second"));
    for (uint32_t number = 0; number < 48; ++number) units.add(first, number);
    for (uint32_t number = 0; number < 32; ++number) units.add(second, number);
    const Bytes before = imageOf(*units.store);
    {
      Store::Transaction transaction(units.store->forWriting());
      ASSERT_TRUE(units.add(first, 48)) << "a bucket's fourth value, which gives it room";
      if (!undone) transaction.commit();
    }
    if (!undone) units.store->forWriting().takeContentsOf(must(Store::CreateWithBytes(before)));

    // Its third value moves the bucket of the second table where the first one's went, and the next unit follows it.
    for (uint32_t number = 32; number < 64; ++number) ASSERT_TRUE(units.add(second, number));
    units.expectWhole(second, 64);
    ASSERT_TRUE(units.add(first, 48));
    units.expectWhole(first, 49);
  }
}

}  // namespace
}  // namespace quodra::test
