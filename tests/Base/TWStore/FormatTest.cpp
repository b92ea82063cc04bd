// The bytes that docs/store-format.md promises.
#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <tests/Base/TWStore/SampleStore.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using TWStore2::Store;

// Spells the image out word by word. The first 100 bytes are the header, which ends with the
// catalog's own record; its last word, 100, is where the catalog's cache starts. That cache is a
// count of 16 buckets, then a count and an offset for each: 4 + 16 * 8 = 132 bytes. So the image
// ends at 100 + 132 = 232, the number in both length fields.
TEST(StoreFormat, AnEmptyStoreIsItsHeaderAndTheCatalogsCache) {
  std::vector<uint32_t> expected{0x71646462, 2, 1, 232, 232, 0x7FFFDB5D, 72, 0x7461633C, 0x676F6C61, 0x3E};
  expected.resize(92 / 4);
  expected.insert(expected.end(), {0, 100, 16});
  // An empty bucket still has an offset: 232, the end of the cache.
  for (int bucket = 0; bucket < 16; ++bucket) expected.insert(expected.end(), {0, 232});

  const auto store = must(TWStoreCreateMutable());
  EXPECT_EQ(wordsOf(imageOf(*store)), expected);

  ASSERT_TRUE(_TWStoreGarbageCollect(*store, TWStoreCollect::Forced));
  // The copy starts as an empty store of 232 bytes and then gets a second catalog cache of 132,
  // which makes 364. The first cache is not counted as garbage, so both lengths agree.
  EXPECT_EQ(headerOf(*store).usedLength, 364u);
  EXPECT_EQ(headerOf(*store).liveLength, 364u);
  EXPECT_EQ(TWStoreGetGeneration(*store), 3u);
}

TEST(StoreFormat, ATableAndAUnitLieWhereTheyShould) {
  const auto store = must(TWStoreCreateMutable());
  const TableID table = must(TWStoreAddTable(*store, "T", 4));
  ASSERT_EQ(TWStoreAllocUnitWithData(*store, table, asBytes("hello")), UnitID(4));

  const Bytes image = imageOf(*store);
  const auto words = [&](size_t offset, size_t count) { return wordsOf(ByteView(image).subspan(offset, count * 4)); };
  // Unit 4 falls in the second bucket. The cache starts at 100 and its buckets at 104, 8 bytes
  // each, so this one lies at 112.
  EXPECT_THAT(words(112, 2), ElementsAre(1, 316)) << "the catalog's bucket";
  // The length leaves out the 8 bytes that hold the ID word and the length itself: 64 for the
  // name, 4 each for counter and cache offset and 4 for the header area make 76. The record ends
  // at 232 + 8 + 76 = 316.
  EXPECT_THAT(words(232, 3), ElementsAre(0x40000001, 76, 'T'));
  EXPECT_THAT(words(304, 3), ElementsAre(1, 324, 0)) << "counter, cache and header area";
  EXPECT_THAT(words(316, 3), ElementsAre(4, 232, 16)) << "the catalog's value, then the table's cache";
  EXPECT_THAT(words(336, 2), ElementsAre(1, 472)) << "the table's bucket";
  // Five bytes of payload are padded to eight, so the unit runs from 456 to 472, where the
  // bucket's value follows.
  EXPECT_THAT(words(456, 6), ElementsAre(1, 5, 0x6C6C6568, 'o', 4, 456));
  EXPECT_THAT(words(8, 3), ElementsAre(8, 480, 472)) << "moving each empty bucket released 4 bytes";
}

TEST(StoreFormat, ACollectedStoreLiesTableByTableEachRecordThenItsUnitsThenItsCache) {
  using TWStore2::IdentifierCache;
  using TWStore2::Table;
  using TWStore2::Unit;
  const auto store = must(TWStoreCreateMutable());
  std::vector<TableID> tables;
  for (const char* name : {"Empty", "Few", "Many"}) tables.push_back(must(TWStoreAddTable(*store, name, 8)));
  for (int n = 0; n < 20; ++n)
    ASSERT_TRUE(TWStoreAllocUnitWithData(*store, tables[1], asBytes(std::string(n % 7, 'f'))));
  for (int n = 0; n < 300; ++n) {
    const UnitID unit = TWStoreAllocUnitWithData(*store, tables[2], asBytes(std::string(n % 13 + 1, 'm')));
    ASSERT_TRUE(unit);
    // Frees 100 of the 300 units, so the copy has gaps to close and 200 units of this table to
    // carry over.
    if (n % 3 == 0) TWStoreFreeUnit(*store, tables[2], unit);
  }
  // The order in which the old caches give the tables and their units is the order of the copy.
  std::vector<std::pair<TableID, std::vector<UnitID>>> order;
  store->forReading().enumerateTables([&](const Table& table) {
    order.push_back({table.id(), {}});
    store->forReading().enumerateUnits(table, [&](const Unit& unit) { order.back().second.push_back(unit.id()); });
  });
  const uint32_t generation = TWStoreGetGeneration(*store);
  ASSERT_TRUE(_TWStoreGarbageCollect(*store, TWStoreCollect::Forced));

  const TWStore2::Store& image = store->forReading();
  // Past the cache that the copy was made with as an empty store, which nothing refers to.
  uint64_t next = sizeof(TWStore2::Data) + IdentifierCache::lengthFor(0);
  uint32_t allocations = 0;
  const auto followsOn = [&](const Unit* unit) {
    ASSERT_TRUE(unit);
    EXPECT_EQ(image.getOffset(unit), next);
    next += TWStore2::blockLength(unit->totalLength());
    ++allocations;
  };
  for (const auto& [id, units] : order) {
    const Table* table = image.getTable(id);
    // A table's record is itself a unit of the catalog, so it is measured like one.
    followsOn(reinterpret_cast<const Unit*>(table));
    for (const UnitID unit : units) followsOn(image.getUnit(id, unit));
    EXPECT_EQ(table->cacheOffset, next) << table->getName();
    next += IdentifierCache::lengthFor(units.size());
    ++allocations;
  }
  EXPECT_EQ(image.catalog().cacheOffset, next);
  next += IdentifierCache::lengthFor(tables.size());
  EXPECT_EQ(headerOf(*store).usedLength, next);
  EXPECT_EQ(headerOf(*store).liveLength, next);
  // Three records, 20 + 200 units and three table caches make 226 allocations. The catalog's cache
  // is not among them and adds one; one more comes on top, just as the empty store goes from 1 to
  // 3.
  EXPECT_EQ(TWStoreGetGeneration(*store), generation + 1 + allocations + 1) << "one for each unit and each cache";
}

TEST(StoreFormat, AnExactFitGrowsTheImageAndSkipsTheOldTail) {
  const auto store = must(Store::CreateEmpty());
  EXPECT_EQ(store->extend(0), 232u);
  // Placed at 232, this range would end four bytes before the first step does, and still it does
  // not go there: the image grows and the range starts at the next step.
  EXPECT_EQ(store->extend(Store::kGrowthStep - 236), Store::kGrowthStep);
  EXPECT_EQ(store->getData().garbageLength(), Store::kGrowthStep - 236);
  EXPECT_EQ(store->getDataAllocatedLength(), 2 * Store::kGrowthStep);
}

TEST(StoreFormat, OnlyASoundHeaderLoads) {
  const Bytes good = imageOf(*must(TWStoreCreateMutable()));
  EXPECT_OK(loadImage(good));
  EXPECT_FAILS(loadImage({}), Status::BadParameter);
  // One byte less than the header takes.
  EXPECT_FAILS(loadImage(ByteView(good).first(99)), Status::BadData);

  // In turn: a different first word, a different version, a used length past the 232 bytes there
  // are, one below the live length, one too short for the header, and one that is no multiple of
  // four.
  const std::array<uint32_t, 5> headers[] = {
      {0x71646463, 2, 1, 232, 232}, {0x71646462, 1, 1, 232, 232}, {0x71646462, 2, 1, 236, 232},
      {0x71646462, 2, 1, 228, 232}, {0x71646462, 2, 1, 96, 96},   {0x71646462, 2, 1, 230, 200},
  };
  for (const auto& header : headers) {
    Bytes image = good;
    storeUnaligned(image.data(), header);
    EXPECT_FAILS(loadImage(image), Status::BadData) << testing::PrintToString(header);
  }
}

TEST(StoreFormat, NewUnitsAreZerosWhateverFollowedTheLoadedImage) {
  SampleStore sample;
  Bytes image = imageOf(*sample.store);
  image.resize(image.size() + 64, 0xFF);
  sample.store = must(loadImage(image));
  EXPECT_EQ(sample.text(TWStoreAllocUnit(*sample.store, sample.records, 16)), std::string(16, '\0'));
}

// Only pages the kernel has just given are taken to be zeros: bytes past the used length that an undone change wrote
// are cleared when they are handed out again, whether the image grows in place, in large steps while it is being
// filled, or into a copy because a data object holds its pages.
TEST(StoreFormat, NewUnitsAreZerosWhereAnUndoneChangeWrote) {
  for (const bool filling : {false, true}) {
    for (const bool held : {false, true}) {
      SCOPED_TRACE(testing::Message() << (filling ? "filling" : "not filling") << (held ? ", held" : ""));
      SampleStore sample;
      TWStoreSetFilling(*sample.store, filling);
      const UnitID first = sample.add("first");
      std::vector<UnitData> holders;
      // The sixteenth data object is the first that shares the image's pages instead of copying,
      // so 20 are enough to have them held.
      for (int count = 0; held && count < 20; ++count)
        holders.push_back(*_TWStoreCreateDataWithUnitNoCopy(*sample.store, sample.records, first));

      // Each round's units cross the end of the pages.
      const std::string ones(Store::kGrowthStep / 3, '\xFF');
      for (int round = 0; round < 8; ++round) {
        {
          // Never committed, so the unit is undone at the end of the block, after its 0xFF bytes
          // were written where the next unit may go.
          Store::Transaction transaction(sample.store->forWriting());
          ASSERT_TRUE(sample.add(ones));
        }
        const UnitID unit = TWStoreAllocUnit(*sample.store, sample.records, ones.size());
        ASSERT_EQ(sample.text(unit), std::string(ones.size(), '\0')) << round;
      }
      EXPECT_EQ(sample.text(first), "first");
    }
  }
}

TEST(StoreFormat, StringHashes) {
  // The hash starts from the length, takes in each byte with a factor of 17, and at last adds
  // itself shifted left by the length's low three bits. For length 2 that is 1 + 4 = 5 times the
  // sum.
  EXPECT_EQ(_TWStringHash("ab"), ((2 * 17 + 'a') * 17 + 'b') * 5u);
  // The byte counts as 255, not as -1, whatever the sign of char.
  EXPECT_EQ(_TWStringHash("\xFF"), (17 + 255) * 3u);
  uint64_t stepByStep = 11;
  for (int n = 0; n < 11; ++n) stepByStep = stepByStep * 17 + 0xF0 + n;
  EXPECT_EQ(_TWStringHash("\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA"), stepByStep * 9);
  // Every length up to where only the ends count, in bytes of all sizes.
  for (std::string text; text.size() <= 128; text += char(text.size() * 37 + 0x5B)) {
    uint64_t expected = text.size();
    for (const unsigned char byte : text) expected = expected * 17 + byte;
    EXPECT_EQ(_TWStringHash(text), expected + (expected << (text.size() & 7))) << text.size();
  }

  // Of 200 bytes the first 64 and the last 64 count, and 200 - 64 = 136. A mark from 64 to 135
  // therefore changes nothing, while one at 63 or 136 does.
  const auto hashWithMark = [](size_t at) { return _TWStringHash(std::string(200, 'a').replace(at, 1, "b")); };
  EXPECT_EQ(hashWithMark(64), hashWithMark(135));
  EXPECT_NE(hashWithMark(63), hashWithMark(64));
  EXPECT_NE(hashWithMark(135), hashWithMark(136));
}

}  // namespace
}  // namespace quodra::test
