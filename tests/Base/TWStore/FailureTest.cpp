// Saving a store, and what is left when memory or the disk gives out.
#include <functional>

#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Values/URL.h>
#include <tests/Base/TWStore/SampleStore.h>
#include <tests/Support/FileFault.h>

namespace quodra::test {
namespace {

using testing::IsEmpty;
using namespace TWStore2;

// Refuses every allocation the store asks of VM until the returned guard is destroyed. A guard
// that is dropped reopens the gate at once, hence nodiscard.
[[nodiscard]] auto withoutMemory() {
  VM::setAllocationGate([] { return false; });
  return ScopeExit([] { VM::setAllocationGate(nullptr); });
}

std::vector<std::string> temporaryFiles() { return must(listDirectory(must(temporaryDirectory()))); }

using StoreFailure = StoreFixture;

// With every amount of room short of what a change needs, it fails at each of its allocations in turn.
TEST_F(StoreFailure, AChangeThatRunsOutOfMemoryLeavesEveryByteAsItWas) {
  setLogLevel(LogLevel::Off);
  const UnitID unit = add("unit");
  const ArrayID seven = must(TWArrayCreate(*store, arrays, std::vector<uint32_t>(7, 1)));
  const ArrayID empty = must(TWArrayCreate(*store, arrays));
  // After 256 entries both maps are as full as they may be, so the next new key or string forces
  // them to grow, which takes several allocations.
  for (uint32_t key = 0; key < 256; ++key) {
    must(TWMapSetValue(*store, keys, key, key));
    ASSERT_TRUE(TWCopyStringForCharacters(*store, strings, format("string %u", key)));
  }
  // Each change returns whether it succeeded. The lambdas reach the store through the fixture, so
  // they act on whichever copy is current when they are called.
  const std::function<bool()> changes[] = {
      [&] { return bool(add("another")); },
      [&] { return bool(TWStoreReallocUnit(*store, records, unit, 40)); },
      [&] { return bool(TWStoreAddTable(*store, "Table")); },
      [&] { return bool(TWMapAddMapTable(*store, "Map")); },
      [&] { return bool(TWMapSetValue(*store, keys, 1000, 1)); },
      [&] { return bool(TWCopyStringForCharacters(*store, strings, "one that grows the map")); },
      [&] {
        return bool(TWArrayCreate(*store, arrays, std::array{1, 2}));
      },
      [&] { return bool(TWArrayAppendValue(*store, arrays, empty, 1)); },
      [&] { return bool(TWArrayRemoveValueAtIndex(*store, arrays, seven, 0)); },
  };

  const auto original = store;
  for (size_t change = 0; change < std::size(changes); ++change) {
    // Room grows in steps of 4 bytes up to 400 and of 100 after that, until the change succeeds
    // without new memory. Every smaller amount must have failed cleanly.
    for (size_t room = 4;; room += room < 400 ? 4 : 100) {
      store = must(TWStoreCreateMutableCopy(*original));
      Store& engine = store->forWriting();
      // Uses up the allocated space until only room bytes are left.
      engine.extend(engine.getDataAllocatedLength() - engine.getData().usedLength - room);
      const Bytes before = imageOf(*store);
      {
        const auto failing = withoutMemory();
        if (changes[change]()) {
          // A change that fitted into the first 4 bytes would never have been seen to fail.
          EXPECT_GT(room, 4u) << change;
          break;
        }
      }
      ASSERT_TRUE(imageOf(*store) == before) << "change " << change << " with room for " << room;
      // The gate is open again here. The store must not only look untouched but still accept the
      // change that failed.
      ASSERT_TRUE(changes[change]()) << change;
    }
  }
}

TEST_F(StoreFailure, CopyingCollectingAndSavingReportExhaustedMemory) {
  setLogLevel(LogLevel::Off);
  // Enough live data and garbage that saving would collect through a temporary file, so that path
  // has to clean up after itself too.
  add(std::string(1'100'000, 'x'));
  addGarbage(600'000);
  const Bytes before = imageOf(*store);

  // Holds until the end of the test, so the checks below also run without new store memory.
  const auto failing = withoutMemory();
  EXPECT_FAILS(TWStoreCreateMutable(), Status::OutOfSpace);
  EXPECT_FAILS(TWStoreCreateMutableCopy(*store), Status::OutOfSpace);
  EXPECT_FALSE(_TWStoreGarbageCollect(*store));
  // A save reports the general failure, not the lack of space that the calls above name.
  EXPECT_FAILS(_TWStoreWriteToURL(*store, URL::file(scratchPath("store"))), Status::GenericFailure);
  EXPECT_TRUE(imageOf(*store) == before);
  EXPECT_FALSE(fileExists(scratchPath("store")));
  EXPECT_THAT(temporaryFiles(), IsEmpty());
}

TEST_F(StoreFailure, AFileIsTheUsedBytesInWholePagesAndReplacesNothing) {
  const std::string path = scratchPath("store");
  Bytes expected = imageOf(*store);
  // The used bytes are followed by padding up to a whole page.
  expected.resize(VM::roundToPages(expected.size()));
  ASSERT_OK(_TWStoreWriteToURL(*store, URL::file(path), {.permissions = 0660}));
  // The mode is exactly the one asked for; a common umask of 022 would have taken the group's
  // write permission away.
  EXPECT_EQ(must(fileStatus(path)).st_mode & 0777, 0660u);

  add("more");
  EXPECT_FAILS(_TWStoreWriteToURL(*store, URL::file(path)), Errno::Exists);
  // The store has changed since the first save, so an overwritten file would show.
  EXPECT_TRUE(must(readFile(path)) == expected);

  const URL web = URL::parse("https://example.org/store").value();
  EXPECT_FAILS(_TWStoreWriteToURL(*store, web), Status::BadParameter);
  EXPECT_FAILS(_TWStoreCreateWithURL(web), Status::BadParameter);
  EXPECT_FAILS(_TWStoreCreateWithURL(URL::file(scratchPath("missing"))), Errno::NoSuchFile);
}

// Written as it is, collected in memory, and collected in a temporary file.
TEST_F(StoreFailure, ASaveLeavesAWholeFileOrNoneWhicheverOperationFails) {
  setLogLevel(LogLevel::Off);
  ASSERT_THAT(temporaryFiles(), IsEmpty());
  const std::string path = scratchPath("store");
  // The sizes select the three ways of saving: 10 bytes of garbage are not worth collecting,
  // 600'000 are, and with over a million live bytes the collection goes through a file.
  for (const auto& [live, garbage] : {std::pair{10, 10}, {10, 600'000}, {1'100'000, 600'000}}) {
    const std::string payload(live, 'x');
    const UnitID unit = add(payload);
    addGarbage(garbage);
    int failures = 0;
    // Makes the nth file operation fail, for each n in turn. When the fault no longer fires, the
    // save uses fewer than n operations, and every one of them has had its turn.
    for (int n = 1, fired = true; fired; ++n) {
      std::optional<FileFault> fault(std::in_place, n, EACCES);
      const auto saved = _TWStoreWriteToURL(*store, URL::file(path));
      fired = fault->fired();
      // Lifted before the checks, which use files themselves.
      fault.reset();

      SCOPED_TRACE(format("operation %d with %d live bytes", n, live));
      EXPECT_THAT(temporaryFiles(), IsEmpty());
      // There is a file exactly when the save reported success.
      ASSERT_EQ(fileExists(path), bool(saved));
      if (!saved) {
        EXPECT_EQ(saved.error().code(), EACCES);
        ++failures;
        continue;
      }
      const auto loaded = must(_TWStoreCreateWithURL(URL::file(path)));
      EXPECT_TRUE(asText(TWStoreGetUnit(*loaded, records, unit).value()) == payload);
      // Only the saves with much garbage collect; the first case writes its garbage out with the
      // rest.
      EXPECT_EQ(headerOf(*loaded).garbageLength() == 0, garbage > 10);
      EXPECT_EQ(uint64_t(must(fileStatus(path)).st_size), VM::roundToPages(headerOf(*loaded).usedLength));
      // A save does not replace an existing file, so this one would make the next attempt fail.
      must(removeFile(path));
    }
    EXPECT_GE(failures, 2) << "at least the sync and the close";
  }

  // Collects the store itself, not a copy for saving. The temporary file is already gone
  // afterwards, yet the store must still be able to take a new unit.
  EXPECT_TRUE(_TWStoreGarbageCollect(*store, TWStoreCollect::Thorough));
  EXPECT_THAT(temporaryFiles(), IsEmpty());
  EXPECT_EQ(text(add("the file's pages outlive its name")), "the file's pages outlive its name");
}

}  // namespace
}  // namespace quodra::test
