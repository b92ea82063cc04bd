// A store image from a file: loaded, validated, read, shown and collected.
#include <cstdio>

#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/TWStore.h>
#include <quodra/Platform/Log/Log.h>

using namespace quodra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initializer runs on the first input only, so logging is switched off and the null device
  // opened once. What the show calls print goes there.
  static FILE* const sink = [] {
    setLogLevel(LogLevel::Off);
    return std::fopen("/dev/null", "w");
  }();
  auto loaded = TWStore2::Store::CreateWithBytes(ByteView(data, size));
  if (!loaded) return 0;
  const auto store = std::make_shared<_TWStore>(std::move(*loaded));
  _TWStoreValidate(*store, TWStoreValidation::CheckUnits);
  _TWStoreIsGarbageCollectionNeeded(*store, TWStoreCollect::Thorough);
  // Each table is read twice, by walking its units and by showing it, since the two calls may take
  // different paths.
  _TWStoreEnumerateTables(*store, [&](TableID table, std::string_view, ByteView) {
    _TWStoreEnumerateUnits(*store, table, [](UnitID, ByteView) {});
    _TWStoreShowTable(*store, table, true, sink);
  });
  _TWStoreShowMemoryStatistics(*store, sink);
  // Forced, so a copy is asked for whatever the check for needed collection answered.
  if (const auto copy = _TWStoreCreateGarbageCollectedCopy(*store, TWStoreCollect::Forced)) {
    _TWStoreValidate(**copy, TWStoreValidation::CheckUnits);
  }
  return 0;
}
