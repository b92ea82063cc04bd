#include <benchmark/benchmark.h>

#include <quodra/Base/Defaults.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Type/GXType.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

// The core types, in this process's own database.
void loadCoreTypes(const benchmark::State&) {
  _QDDefaults::sharedInstance().setHasServer(false);
  _QDSetLocalDatabase(test::must(_QDDatabaseCreateFromPersistentStore(Clean::Yes)));
}

void type_for_extension(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(GXTypeCreatePreferredIdentifierForTag(kGXTagClassFilenameExtension, "png"));
}
BENCHMARK(type_for_extension)->Setup(loadCoreTypes);

void conforms(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GXTypeConformsTo(kGXTypePNG, kGXTypeData));
}
BENCHMARK(conforms)->Setup(loadCoreTypes);

// This one takes a query and a type object.
void extension_for_type(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(GXTypeCopyPreferredTagWithClass(kGXTypePNG, kGXTagClassFilenameExtension));
}
BENCHMARK(extension_for_type)->Setup(loadCoreTypes);

}  // namespace
}  // namespace quodra
