/*
 * Times looking up a string in a store and following its binding to a record. The setup adds the
 * tables, opens the string and array stores, and then the bindings that rest on both; the timed
 * loop only reads.
 */
#include <benchmark/benchmark.h>

#include <array>

#include <quodra/Base/TWStore/TWStringBinding.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

using test::must;
using Record = std::array<uint8_t, 408>;  // the size of a bundle's

// From an identifier, through its binding, to its record, in a store that is laid out as a saved one is.
void store_read(benchmark::State& state) {
  const auto handle = must(TWStoreCreateMutable());
  _TWStore& store = *handle;
  must(TWStringStoreAddTable(store, "String"));
  must(TWStringBindingStoreAddTable(store, "Binding"));
  for (const char* name : {"StringData", "Array", "ArrayData"}) must(TWStoreAddTable(store, name));
  const TableID records = must(TWStoreAddTable(store, "Record"));
  const auto strings = must(TWStringStoreInit(store, "String", "StringData"));
  const auto arrays = must(TWArrayStoreInit(store, "Array", "ArrayData"));
  const auto bindings = must(TWStringBindingStoreInit(store, "Binding", strings, arrays));

  std::vector<std::string> names;
  for (int i = 0; i < state.range(0); ++i) {
    const StringRef name =
        TWCopyStringForCharacters(store, strings, names.emplace_back(format("org.example.app%d", i)));
    // Each name is bound to an array of one unit, that of its record, which is why the loop below
    // reads values[0].
    const ArrayID array = must(TWArrayCreate(store, arrays, std::array{TWStoreAllocRecord(store, records, Record{})}));
    must(TWStringBindingSetBindings(store, bindings, name, array));
    _TWStoreGarbageCollect(store);
  }
  _TWStoreGarbageCollect(store, TWStoreCollect::Thorough);

  size_t next = 0;
  for ([[maybe_unused]] auto _ : state) {
    // 7919 shares no factor with 1000 or 10000, so the names come in a scattered order and none
    // repeats before all have had a turn. With 1000 names the indexes begin 0, 919, 838.
    const auto found = TWStringBindingFindStringAndBindings(store, bindings, names[next++ * 7919 % names.size()]);
    if (!found || found->values.empty() || !TWStoreGetRecord<Record>(store, records, UnitID(found->values[0]))) {
      state.SkipWithError("a record was not found");
      break;
    }
  }
}
BENCHMARK(store_read)->Arg(1'000)->Arg(10'000);

}  // namespace
}  // namespace quodra
