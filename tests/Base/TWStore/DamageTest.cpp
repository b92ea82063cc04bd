// Damaged images: validation names the damage, and nothing that is done with one leaves its bytes.
#include <random>

#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Values/URL.h>
#include <tests/Base/TWStore/SampleStore.h>

namespace quodra::test {
namespace {

using TWStore2::IdentifierCache;

TEST(StoreDamage, ValidationNamesIt) {
  // The order must match the array of addresses below, which these values index.
  enum Field { Head, Length, Entry, EntryID, BucketSize, BucketCount, Counter, CatalogCache, TableLength };
  // One word to overwrite, its new value, and part of the message expected. Where sound is set the
  // problem is printed but the store still passes.
  const struct {
    Field field;
    uint32_t value;
    std::string problem;
    bool sound = false;
  } cases[] = {
      {Length, 0x7FFFFFFF, "*** Unit 4 is insanely long (payload 2147483647 bytes long.) ***\n"},
      {Length, 100'000, "Unit 4 is out of range (total 100008 bytes long.)"},
      {Head, 0x40000001, "Unit 1c/4 is garbage ***\n*** Unit identifier cache entry invalid."},
      {Head, 2, "Unit 1c/4 is garbage"},
      {Entry, 20, "Unit 4 in table 1c has an invalid address."},
      {Entry, 1'000'000, ",1,0] has invalid offset 1000000"},
      {EntryID, 8, ",1,0] is in the wrong bucket (should be 2)"},
      {BucketSize, 0x20000000, ",1] has invalid values range"},
      {BucketCount, 15, "Nonsensical bucket count 15"},
      {BucketCount, 4096, "has invalid buckets range"},
      {CatalogCache, TWStore2::kNoOffset, "Nonsensical bucket count 0"},
      {TableLength, 71, "Unit ffff6d74/1c is garbage"},
      {Counter, 0x3FFFFFFF, "Table Record (1c) has no remaining unit identifiers. ***\n*** Ran out of", true},
  };
  for (const auto& [field, value, problem, sound] : cases) {
    SampleStore sample;
    const TWStore2::Unit& unit = sample.unitRecord(sample.add("payload"));
    const TWStore2::Store& engine = sample.store->forReading();
    const TWStore2::Table& table = sample.tableRecord(sample.records);
    // Identifiers go up in fours and a quarter of the identifier picks the bucket. The sample's
    // unit 4 is in bucket 1, and an entry renamed to 8 belongs in bucket 2.
    const auto& bucket = IdentifierCache::bucketsOf(engine, table.cacheOffset)[1];
    const auto& entry = IdentifierCache::valuesOf(engine, bucket)[0];
    // The addresses point into the sample's own image, so the overwrite damages the store in
    // place.
    const uint32_t* fields[] = {&unit.head,
                                &unit.payloadLength,
                                &entry.offset,
                                &entry.id.value,
                                &bucket.count,
                                engine.getAddress<uint32_t>(table.cacheOffset),
                                &table.counter,
                                &engine.catalog().cacheOffset,
                                &table.unit.payloadLength};
    sample.overwrite(*fields[field], value);

    testing::internal::CaptureStderr();
    EXPECT_EQ(_TWStoreValidate(*sample.store, TWStoreValidation::CheckUnits | TWStoreValidation::PrintProblems), sound);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(problem));
    // Without CheckUnits the same damage goes unnoticed, because the units are not visited.
    EXPECT_TRUE(_TWStoreValidate(*sample.store, {}));

    // A checked write agrees, whether the walk that measures a copy checks the units or, with nothing to collect,
    // validation does.
    const std::string path = scratchPath("checked");
    for (const _TWStoreGarbageCollectionOptions options : {TWStoreCollect::Checked | TWStoreCollect::Forced,
                                                           _TWStoreGarbageCollectionOptions(TWStoreCollect::Checked)}) {
      const Result<> written = _TWStoreWriteToURL(*sample.store, URL::file(path), {}, options);
      EXPECT_EQ(bool(written), sound) << problem;
      EXPECT_EQ(written.is(Status::ValidationFailed), !sound) << problem;
      EXPECT_EQ(fileExists(path), sound) << problem;
      // Clears the way for the next round; there is no file to remove when the write was refused.
      removeFile(path).ignore();
    }
  }
}

// Builds one sound store that uses units, arrays, strings, bindings and a map, and keeps its
// image. The tests damage copies of that image and pass each to exercise, which asks not for right
// answers but only that nothing reaches outside the image.
class DamagedStore : public StoreFixture {
 protected:
  DamagedStore() {
    // Damage is reported in the log, and thousands of damaged images would flood it.
    setLogLevel(LogLevel::Off);
    for (const std::string_view name : kNames) {
      const UnitID unit = add(name);
      // Each unit is listed twice, so a bindings array holds more than one value. The three arrays
      // get the identifiers 4, 8 and 12, which changeEverything relies on.
      const ArrayID array = must(TWArrayCreate(*store, arrays, std::array{unit, unit}));
      must(TWStringBindingSetBindings(*store, bindings, TWCopyStringForCharacters(*store, strings, name), array));
      must(TWMapSetValue(*store, keys, TWBindableKeyMapNextKey(*store, keys), unit.value));
    }
    // Leaves garbage in the image, so that collecting a copy has something to drop.
    addGarbage(4);
    _sound = imageOf(*store);
  }
  ~DamagedStore() override { std::fclose(_sink); }

  // Every word but those amid a run of equal ones, such as unused buckets.
  std::vector<size_t> meaningfulOffsets() const {
    const auto words = wordsOf(_sound);
    std::vector<size_t> offsets;
    for (size_t at = 0; at < words.size(); ++at) {
      // A word is skipped only if it equals both words before it, so a run keeps its first two.
      // The words 5 9 9 9 9 3 give the offsets 0, 4, 8 and 20.
      if (at < 2 || words[at] != words[at - 1] || words[at] != words[at - 2]) offsets.push_back(at * 4);
    }
    return offsets;
  }

  void exercise(ByteView image) {
    const auto loaded = loadImage(image);
    // Refusing to load a damaged image is a proper outcome.
    if (!loaded) return;
    store = *loaded;
    readEverything();
    // Collection may give up on a damaged store, but a copy that it does deliver must pass the
    // full validation.
    if (const auto copy = _TWStoreCreateGarbageCollectedCopy(*store, TWStoreCollect::Forced)) {
      EXPECT_TRUE(_TWStoreValidate(**copy, TWStoreValidation::CheckUnits));
    }
    changeEverything();
    // The changes work from damaged records, so what they wrote is read back under the same
    // checks.
    readEverything();
  }

  Bytes _sound;

 private:
  static constexpr std::string_view kNames[] = {"txt", "org.example.first", "org.example.second"};

  void expectInside(ByteView bytes) const {
    const ByteView image = store->forReading().usedBytes();
    // Computed on integers, so a pointer before the image wraps round to a huge offset and fails
    // the comparison. The size is compared with what remains after the offset, since adding the
    // two could overflow.
    const uintptr_t offset = uintptr_t(bytes.data()) - uintptr_t(image.data());
    EXPECT_TRUE(bytes.empty() || (offset % 4 == 0 && offset <= image.size() && bytes.size() <= image.size() - offset));
  }

  // Results are mostly dropped, since damage may make any of these calls fail. What counts is that
  // each range of bytes handed out lies inside the image.
  void readEverything() {
    _TWStoreValidate(*store, TWStoreValidation::CheckUnits);
    _TWStoreIsGarbageCollectionNeeded(*store, TWStoreCollect::Thorough);
    _TWStoreEnumerateTables(*store, [&](TableID table, std::string_view, ByteView header) {
      expectInside(header);
      _TWStoreEnumerateUnits(*store, table, [&](UnitID, ByteView payload) { expectInside(payload); });
    });
    for (const std::string_view name : kNames) {
      const auto found = TWStringBindingFindStringAndBindings(*store, bindings, name);
      if (!found) continue;
      expectInside(TWStore2::bytesOfElements(found->values));
      TWStringCopyRBString(*store, strings, found->string);
      for (const uint32_t unit : found->values) text(UnitID(unit));
    }
    TWMapGetValue(*store, keys, 1).ignore();
    _TWStoreShowTable(*store, records, true, _sink);
    _TWStoreShowMemoryStatistics(*store, _sink);
  }

  // Makes each kind of change once and ignores failures. The identifiers are those of the sound
  // store; in a damaged one they may lead anywhere.
  void changeEverything() {
    const StringRef string = TWCopyStringForCharacters(*store, strings, "org.example.third");
    // If the array cannot be created, a null one is passed on, which the binding call has to cope
    // with as well.
    TWStringBindingSetBindings(*store, bindings, string, TWArrayCreate(*store, arrays).value_or(ArrayID())).ignore();
    const StringRef first = TWGetStringForCharacters(*store, strings, kNames[1]);
    TWStringBindingRemoveBindings(*store, bindings, first).ignore();
    TWStringRelease(*store, strings, first);
    TWArrayInsertValueAtIndex(*store, arrays, ArrayID(4), 0, add("new")).ignore();
    TWArrayRemoveValueAtIndex(*store, arrays, ArrayID(8), 0).ignore();
    TWArrayDispose(*store, arrays, ArrayID(12));
    TWMapSetValue(*store, keys, TWBindableKeyMapNextKey(*store, keys), 1).ignore();
    std::ignore = TWStoreReallocUnit(*store, records, UnitID(8), 100);
    TWStoreWriteToHeader(*store, records, 0, asBytes("\xFF\xFF\xFF\xFF")).ignore();
    TWMapAddMapTable(*store, "Another").ignore();
  }

  // Takes the printed tables and statistics; printing them is the test, not the text.
  FILE* _sink = std::fopen("/dev/null", "w");
};

TEST_F(DamagedStore, SurvivesAnyOneWrongWord) {
  const auto used = uint32_t(_sound.size());
  for (const size_t offset : meaningfulOffsets()) {
    const auto word = loadUnaligned<uint32_t>(&_sound[offset]);
    // Zero and small numbers, a word shifted off its alignment, the image's last word, and numbers
    // that overflow 32 bits: 0xFFFFFFF8 plus a unit's 8 bytes of header is 0, and 0x20000001 times
    // 8 is 8.
    for (const uint32_t value : {0u, 1u, 20u, word + 2, used - 4, 0x20000001u, 0xFFFFFFF8u}) {
      // Starts from the sound image each time, so exactly one word is wrong.
      Bytes image = _sound;
      storeUnaligned(&image[offset], value);
      exercise(image);
      // Stops at the first failure, while the value and offset that caused it are still known.
      ASSERT_FALSE(HasFailure()) << value << " at " << offset;
    }
  }
}

// Words taken from elsewhere in the image are plausible, and make its structures overlap.
TEST_F(DamagedStore, SurvivesCrossedWires) {
  const auto offsets = meaningfulOffsets();
  // A fixed seed makes each run repeat the same rounds, so a round number is enough to reproduce a
  // failure. The remainder is used because the standard's distributions may differ between
  // libraries.
  std::mt19937 random(1);
  const auto anyOffset = [&] { return offsets[random() % offsets.size()]; };
  for (int round = 0; round < 1000; ++round) {
    Bytes image = _sound;
    for (int n = 0; n < 12; ++n) {
      // Drawn in a statement of its own, so that the order of the two draws is fixed.
      const size_t from = anyOffset();
      // Odd turns store an offset, which works as a pointer to another structure; even turns copy
      // the word found there. A round thus plants six of each.
      storeUnaligned(&image[anyOffset()], n % 2 ? uint32_t(from) : loadUnaligned<uint32_t>(&_sound[from]));
    }
    exercise(image);
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
}

}  // namespace
}  // namespace quodra::test
