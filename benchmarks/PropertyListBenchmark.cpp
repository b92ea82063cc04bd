/*
 * Times reading and writing one sample property list, built by informationDictionary. The whole
 * list is read in both formats; fetching a single value and writing are timed with the binary one.
 */
#include <benchmark/benchmark.h>

#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra {
namespace {

// About what an application's information property list holds.
Value informationDictionary() {
  Dictionary info;
  for (int i = 0; i < 30; ++i) info.set("InformationKey" + std::to_string(i), "com.example.value" + std::to_string(i));
  const Dictionary documentType{
      {"Name", "Document"}, {"Role", "Viewer"}, {"Types", Array{"public.text", "public.xml"}}};
  info.set("DocumentTypes", Array(5, documentType));
  return info;
}

void plist_read(benchmark::State& state, PropertyListFormat format) {
  // Encoded before the loop, so that the timing covers parsing alone.
  const Bytes bytes = writePropertyList(informationDictionary(), format).take();
  for (auto _ : state) benchmark::DoNotOptimize(readPropertyList(bytes));
  // The two formats encode the same content in different sizes, so their bytes per second do not
  // compare as their times do.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(plist_read, xml, PropertyListFormat::XML);
BENCHMARK_CAPTURE(plist_read, binary, PropertyListFormat::Binary);

void plist_read_one_value(benchmark::State& state) {
  const Bytes bytes = writePropertyList(informationDictionary(), PropertyListFormat::Binary).take();
  // The loop in informationDictionary sets keys 0 to 29, so this one exists.
  for (auto _ : state) benchmark::DoNotOptimize(readPropertyListValue(bytes, "InformationKey15"));
}
BENCHMARK(plist_read_one_value);

void plist_write_binary(benchmark::State& state) {
  const Value info = informationDictionary();
  for (auto _ : state) benchmark::DoNotOptimize(writePropertyList(info, PropertyListFormat::Binary));
}
BENCHMARK(plist_write_binary);

}  // namespace
}  // namespace quodra
