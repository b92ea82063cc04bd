/*
 * Tests a store through its public functions, and through its image where these do not show
 * enough. Most tests start from the store with sample tables that the fixture builds, and several
 * replace that store with a copy, a loaded file or a decoded archive, so that the same helpers
 * then read the new one. They cover limits and refusals, bytes that must outlive growth or the
 * store itself, when a collection is due, reading from several threads, and misuse that ends the
 * process. The printed dumps come last.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/SealedMemory.h>
#include <tests/Base/TWStore/SampleStore.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/RoundTrip.h>

namespace quodra::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using TWStoreTest = StoreFixture;

// The stream must be closed before the file is read, or buffered output would be missing. Each
// call starts the same file afresh.
std::string printed(FunctionRef<void(FILE*)> print) {
  const std::string path = scratchPath("printed");
  FILE* stream = std::fopen(path.c_str(), "w");
  print(stream);
  std::fclose(stream);
  return std::string(asText(must(readFile(path))));
}

TEST_F(TWStoreTest, TableNames) {
  // The shortest and the longest name allowed; 65 bytes are one too many.
  for (const std::string& name : {std::string(), std::string(64, 'n')}) {
    const TableID table = must(TWStoreAddTable(*store, name));
    EXPECT_EQ(must(TWStoreGetTableWithName(*store, name)), table);
    EXPECT_EQ(_TWStoreCopyTableName(*store, table), name);
    EXPECT_FAILS(TWStoreAddTable(*store, name), Status::TableExists);
  }
  EXPECT_FAILS(TWStoreAddTable(*store, std::string(65, 'n')), Status::NameNotAllowed);
  EXPECT_FAILS(TWStoreAddTable(*store, "<mine>"), Status::NameNotAllowed);
  // The stored name would end at the zero byte: a table that no lookup finds, and that takes the shorter name.
  EXPECT_FAILS(TWStoreAddTable(*store, std::string("a\0b", 3)), Status::NameNotAllowed);
  EXPECT_OK(TWStoreAddTable(*store, "a"));
  // Names are compared with their case: the table is called "Record".
  EXPECT_FAILS(TWStoreGetTableWithName(*store, "record"), Status::NotFound);
  EXPECT_EQ(must(TWStoreGetTableWithName(*store, "<catalog>")), kTWStoreCatalog);
  EXPECT_FAILS(TWStoreRemoveTable(*store, kTWStoreCatalog), Status::BadParameter);
  EXPECT_FAILS(TWStoreRemoveTable(*store, TableID(400)), Status::UnitNotFound);
}

TEST_F(TWStoreTest, WritesStayInsideTheirUnitAndAreCounted) {
  const UnitID unit = add("abcdef");
  const uint64_t writes = TWStoreGetWriteCount(*store);
  const uint32_t generation = TWStoreGetGeneration(*store);

  // Offset 6 is the end of the unit, where an empty write is still in range.
  EXPECT_OK(TWStoreWriteToUnit(*store, records, unit, 6, {}));
  // Writes the bytes that are already there, which succeeds but must not raise the write count
  // checked below.
  EXPECT_OK(TWStoreWriteToUnit(*store, records, unit, 1, asBytes("bc")));
  EXPECT_FAILS(TWStoreWriteToUnit(*store, records, unit, 5, asBytes("xy")), Status::InvalidRange);
  // The end, UINT32_MAX + 2, does not fit in 32 bits, which has a status of its own. The write
  // before it ends at 7, in range for the type but past the unit's six bytes.
  EXPECT_FAILS(TWStoreWriteToUnit(*store, records, unit, UINT32_MAX, asBytes("xy")), Status::OutOfBounds);
  EXPECT_FAILS(TWStoreWriteToUnit(*store, records, UnitID(8), 0, {}), Status::UnitNotFound);
  EXPECT_FAILS(TWStoreWriteToUnit(*store, {}, unit, 0, {}), Status::BadParameter);
  EXPECT_FAILS(TWStoreWriteToHeader(*store, records, 7, asBytes("xy")), Status::InvalidRange);
  EXPECT_EQ(TWStoreGetWriteCount(*store), writes);

  EXPECT_OK(TWStoreWriteToUnit(*store, records, unit, 4, asBytes("xy")));
  EXPECT_EQ(text(unit), "abcdxy");
  EXPECT_GT(TWStoreGetWriteCount(*store), writes);
  // Changing bytes in place leaves the generation alone; the write count is what tells.
  EXPECT_EQ(TWStoreGetGeneration(*store), generation);
}

TEST_F(TWStoreTest, RecordsAreReadOnlyFromUnitsThatAreLongEnough) {
  struct Pair {
    StringRef name;
    ArrayID list;
  };
  const UnitOf<Pair> unit = TWStoreAllocRecord(*store, records, Pair{StringRef(1), ArrayID(4)});
  // Seven bytes, fewer than a Pair takes. Reading it as a record fails, and the enumeration below
  // passes over it.
  const UnitID tooShort = add("1234567");
  EXPECT_FALSE(TWStoreGetRecord<Pair>(*store, records, tooShort));
  EXPECT_OK(TWStoreUpdateRecord<Pair>(*store, records, unit, [&](Pair& pair) {
    // Allocating this much inside the callback can move the image, and the change made to the pair
    // afterwards must still reach the unit.
    addGarbage(1'000'000);
    pair.list = ArrayID(8);
  }));

  std::vector<std::pair<UnitID, ArrayID>> seen;
  TWStoreEnumerateRecords<Pair>(*store, records,
                                [&](UnitID id, const Pair& pair) { seen.emplace_back(id, pair.list); });
  EXPECT_THAT(seen, testing::ElementsAre(testing::Pair(unit, ArrayID(8))));
}

TEST_F(TWStoreTest, ImpossibleRequestsChangeNothing) {
  const UnitID unit = add("kept");
  const Bytes before = imageOf(*store);
  // The first length plus a unit's 8 leading bytes is exactly 2^32, which would wrap to 0 in 32
  // bits; the last does not even fit in them.
  for (const size_t length : {size_t(0xFFFFFFF8), size_t(0xFFFB0000), SIZE_MAX}) {
    EXPECT_FALSE(TWStoreAllocUnit(*store, records, length));
    EXPECT_FALSE(TWStoreReallocUnit(*store, records, unit, length));
  }
  EXPECT_FAILS(TWStoreAddTable(*store, "Huge", UINT32_MAX), Status::OutOfSpace);
  EXPECT_FAILS(TWMapAddMapTable(*store, "Huge", UINT32_MAX), Status::OutOfSpace);
  EXPECT_FALSE(TWStoreReallocUnit(*store, records, unit, 0));
  // A table's record needs 72 bytes without its header area, so 71 in the catalog could not hold
  // one. The next line tries to shrink an existing record in the same way.
  EXPECT_FALSE(TWStoreAllocUnit(*store, kTWStoreCatalog, 71));
  EXPECT_FALSE(TWStoreReallocUnit(*store, kTWStoreCatalog, UnitID(records.value), 71));
  EXPECT_EQ(imageOf(*store), before);

  // An ID is four times the counter after it is raised: 0x3FFFFFFF * 4 = 0xFFFFFFFC, the last that
  // 32 bits hold. One more would wrap to 0.
  overwrite(tableRecord(records).counter, 0x3FFFFFFE);
  EXPECT_EQ(add("last"), UnitID(0xFFFFFFFC));
  EXPECT_FALSE(add("one too many"));
}

TEST_F(TWStoreTest, AUnitForAMissingTableIsRefusedInTheNameOfTheFunctionCalled) {
  const LogCapture log;
  EXPECT_FALSE(TWStoreAllocUnit(*store, TableID(200), 4));
  EXPECT_FALSE(TWStoreAllocUnitWithData(*store, TableID(200), asBytes("data")));
  EXPECT_EQ(log.text(),
            "TWStoreAllocUnit: no table ID supplied\n"
            "TWStoreAllocUnitWithData: no table ID supplied\n");
}

TEST_F(TWStoreTest, TheBytesOfANewUnitMayComeFromTheImageThatGrowsForIt) {
  const std::string large(200'000, 'x');
  UnitID unit = add(large);
  for (int copy = 0; copy < 8; ++copy) {
    // The source is a view into the image that this call may move. Each round copies the copy
    // before it, so a single bad one would show at the end.
    unit = TWStoreAllocUnitWithData(*store, records, *TWStoreGetUnit(*store, records, unit));
  }
  EXPECT_EQ(text(unit), large);
}

TEST_F(TWStoreTest, TheSixteenthDataObjectSharesTheImageAndKeepsItAlive) {
  const UnitID unit = add("payload");
  std::vector<UnitData> objects;
  for (int n = 1; n <= 16; ++n) {
    objects.push_back(*_TWStoreCreateDataWithUnitNoCopy(*store, records, unit));
    // The first fifteen objects have bytes of their own; the sixteenth points into the image.
    EXPECT_EQ(objects.back().bytes.data() == TWStoreGetUnit(*store, records, unit)->data(), n == 16);
  }
  // Makes the image grow far beyond its pages and then drops the store, so the sixteenth object is
  // left to keep its bytes alive by itself.
  addGarbage(64'000'000);
  store.reset();
  for (const UnitData& data : objects) EXPECT_EQ(asText(data.bytes), "payload");
}

TEST_F(TWStoreTest, CopiesAndSnapshotsGoTheirOwnWay) {
  const UnitID unit = add("first");
  const auto original = store;
  // Both copies are made before the loop changes either, so the second must still hold the
  // original's bytes.
  for (const auto& copy : {must(TWStoreCreateMutableCopy(*store)), must(roundTrip(store))}) {
    store = copy;
    EXPECT_OK(TWStoreWriteToUnit(*store, records, unit, 0, asBytes("F")));
    addGarbage(1'000'000);
    EXPECT_EQ(text(unit), "First");
  }
  store = must(roundTrip(original));
  EXPECT_EQ(text(unit), "first");

  // The snapshot in `store` was taken before this write and must not show it; one taken after
  // must.
  EXPECT_OK(TWStoreWriteToUnit(*original, records, unit, 0, asBytes("later")));
  EXPECT_EQ(text(unit), "first");
  store = must(roundTrip(original));
  EXPECT_EQ(text(unit), "later");

  // A store's version is 2, and decoding checks the header just as loading does.
  original->forWriting().put(headerOf(*original).version, 3);
  EXPECT_FAILS(roundTrip(original), Status::BadData);
}

// A loaded store is a copy in sealed memory, which it hands out as it is until it first changes.
TEST_F(TWStoreTest, ALoadedStoreIsItsOwnWhateverHappensToItsFile) {
  const UnitID unit = add("first");
  const std::string path = scratchPath("store");
  ASSERT_OK(_TWStoreWriteToURL(*store, URL::file(path)));
  const Bytes saved = must(readFile(path));
  store = must(_TWStoreCreateWithURL(URL::file(path)));
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);  // a mapping of the file would now end the process at its next read
  EXPECT_EQ(text(unit), "first");

  // Encoded before any change, the store hands out the memory it was loaded into, byte for byte
  // what was saved.
  Archive archive = must(encodeArchive(store));
  const SealedMemory handedOut = must(SealedMemory::adopt(std::move(archive.descriptors.at(0))));
  EXPECT_TRUE(std::ranges::equal(handedOut.bytes(), saved));
  EXPECT_OK(TWStoreWriteToUnit(*store, records, unit, 0, asBytes("F")));
  // Longer than twice the saved image and a growth step together, so the store has to leave the
  // memory it started with. What was handed out must stay the same through this and the write
  // before it.
  const UnitID beyondItsRoom = add(std::string(2 * saved.size() + TWStore2::Store::kGrowthStep, 'x'));
  EXPECT_TRUE(std::ranges::equal(handedOut.bytes(), saved));
  for (const auto& copy : {store, must(roundTrip(store))}) {
    store = copy;
    EXPECT_EQ(text(unit), "First");
    EXPECT_EQ(text(beyondItsRoom)->size(), 2 * saved.size() + TWStore2::Store::kGrowthStep);
  }
}

// Whoever still holds a writable descriptor of an image could change the store under its reader.
TEST_F(TWStoreTest, AnImageThatCanStillChangeIsRefused) {
  add("unit");
  Archive archive = must(encodeArchive(store));
  ASSERT_EQ(archive.descriptors.size(), 1u);
  const SealedMemory sealed = must(SealedMemory::adopt(std::move(archive.descriptors[0])));
  FileDescriptor unsealed(::memfd_create("image", MFD_CLOEXEC));
  // The same bytes as the sealed image, so that only the missing seals can be the reason for the
  // refusal.
  ASSERT_EQ(::write(unsealed.get(), sealed.bytes().data(), sealed.bytes().size()), ssize_t(sealed.bytes().size()));
  archive.descriptors[0] = std::move(unsealed);
  EXPECT_FALSE(decodeArchive<std::shared_ptr<_TWStore>>(archive));
}

TEST_F(TWStoreTest, CollectionIsNeededForMuchGarbageOrAnUnbalancedCache) {
  // Starts from an image without garbage, so the amounts below are all that counts. Half a million
  // bytes are not yet enough even for a thorough collection; 600,000 are enough for the default
  // one.
  ASSERT_TRUE(_TWStoreGarbageCollect(*store, TWStoreCollect::Forced));
  addGarbage(500'000);
  EXPECT_FAILS(_TWStoreCreateGarbageCollectedCopy(*store, TWStoreCollect::Thorough), Status::CollectionNotNeeded);
  addGarbage(100'000);
  const auto copy = must(_TWStoreCreateGarbageCollectedCopy(*store));
  EXPECT_EQ(headerOf(*copy).garbageLength(), 0u);
  EXPECT_GT(TWStoreGetGeneration(*copy), TWStoreGetGeneration(*store));

  store = copy;
  // Units go to the 16 buckets in turn, so 80 of them put five in each, which still counts as
  // balanced.
  for (int n = 0; n < 80; ++n) add("x");
  EXPECT_TRUE(_TWStoreIsTableBalanced(*store, records));
  add("the sixth of its bucket");
  EXPECT_FALSE(_TWStoreIsTableBalanced(*store, records));
  // An unbalanced cache alone does not call for a default collection, only for a thorough one,
  // which builds the cache anew.
  EXPECT_FALSE(_TWStoreIsGarbageCollectionNeeded(*store));
  EXPECT_TRUE(_TWStoreGarbageCollect(*store, TWStoreCollect::Thorough));
  EXPECT_TRUE(_TWStoreIsTableBalanced(*store, records));
}

TEST_F(TWStoreTest, ManyThreadsReadAtOnce) {
  const UnitID unit = add("shared");
  const StringRef string = TWCopyStringForCharacters(*store, strings, "a stored string");
  ASSERT_OK(
      TWStringBindingSetBindings(*store, bindings, string, must(TWArrayCreate(*store, arrays, std::array{unit}))));

  // The threads are joined when this vector goes, at the end of the test and before the fixture's
  // store does.
  std::vector<std::jthread> readers(4);
  for (auto& reader : readers) {
    reader = std::jthread([&] {
      for (int n = 0; n < 50; ++n) {
        const UnitID found(must(TWStringBindingFindStringAndBindings(*store, bindings, "a stored string")).values[0]);
        // Four readers make 200 data objects of one unit, so the change from copying to sharing at
        // the sixteenth happens while others read.
        EXPECT_EQ(asText(_TWStoreCreateDataWithUnitNoCopy(*store, records, found)->bytes), "shared");
        EXPECT_EQ(TWStoreGetUnitCount(*must(roundTrip(store)), records), TWStoreGetUnitCount(*store, records));
      }
    });
  }
}

TEST_F(TWStoreTest, MisuseStopsTheProcess) {
  const UnitID unit = add("one");
  // A death test runs its statement in a child process, so the unit "two" is not added to the
  // store that the rest of the test uses.
  EXPECT_DEATH(_TWStoreEnumerateUnits(*store, records, [&](UnitID, ByteView) { add("two"); }), "being enumerated");

  ASSERT_OK(Preferences::ofAnyApplication().setValue("TWStoreAssertOnIncorrectQueue", true));
  std::optional queue = Queue::concurrent("access");
  _TWStoreSetExpectedAccessQueue(*store, queue);
  EXPECT_DEATH(text(unit), "must be read on the queue access");
  // Being on the queue is enough to read, but others may be reading there at the same time, so a
  // change needs a barrier.
  EXPECT_DEATH(queue->sync([&] { add("two"); }), "must be changed in a barrier");
  EXPECT_EQ(queue->sync([&] { return text(unit); }), "one");
  EXPECT_TRUE(queue->syncBarrier([&] { return add("two"); }));

  queue.reset();
  EXPECT_TRUE(add("a queue that is gone asks for nothing"));
}

TEST_F(TWStoreTest, Dumps) {
  // The length is given because the text contains a zero byte. The dump's 28 is these 20 bytes and
  // the unit's 8 leading ones, and bytes that cannot be printed show as dots.
  const UnitID unit = add(std::string_view("0123456789abcdefA\0~\x7F", 20));
  EXPECT_THAT(printed([&](FILE* stream) { _TWStoreShowUnit(*store, records, unit, stream); }),
              testing::MatchesRegex("  -{76}\n    unit ID: 4 \\(0x4\\)\n    length:  28\n"
                                    "    [0-9a-f]+:    30313233  34353637  38396162  63646566    0123456789abcdef\n"
                                    "    [0-9a-f]+:    41007e7f {34}A\\.~\\. {12}\n"));

  const std::string whole = printed([&](FILE* stream) { _TWStoreShow(*store, true, stream); });
  EXPECT_THAT(whole, HasSubstr("table count: 7\n"));
  // The record's length of 80 is 72 plus the header area of 8.
  EXPECT_THAT(whole, ContainsRegex("name: {12}Record\n  bytes: {11}0x[0-9a-f]+\n  length: {10}80\n  unit count: {6}1\n"
                                   "  \\+{76}\n    header length: 8\n"));

  const std::string statistics = printed([&](FILE* stream) { _TWStoreShowMemoryStatistics(*store, stream); });
  EXPECT_THAT(statistics, HasSubstr("sizeof(Data):                  100 ( 100 bytes) --------\n"));
  EXPECT_THAT(statistics, HasSubstr("Keys:                         4096 (      4 KB)      1 u\n"
                                    "Record:                         28 (  28 bytes)      1 u\n"));
}

}  // namespace
}  // namespace quodra::test
