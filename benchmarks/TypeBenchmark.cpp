/*
 * Times three questions about types, asked as a client that already holds a database. The
 * benchmarks share one setup, which builds the core types in this process and then presents them
 * as a current snapshot.
 */
#include <benchmark/benchmark.h>
#include <benchmarks/SharedPlatformd.h>

#include <quodra/Base/Defaults.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Type/GXType.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

// Makes this process a client that holds a fresh snapshot of the core types.
void becomeClientWithCoreTypes() {
  static std::once_flag once;
  // The library may call a benchmark function several times while it settles the number of
  // iterations, and three of them need this setup.
  std::call_once(once, [] {
    usePlatformd();
    _QDDefaults& defaults = _QDDefaults::sharedInstance();
    // The server is off while the database is built here, and on again before the snapshot gets
    // the current change stamp.
    defaults.setHasServer(false);
    test::must(_QDResetServer());
    const std::shared_ptr<QDDatabase> db = test::must(_QDContextInit()).sharedDatabase();
    defaults.setHasServer(true);
    db->impl().changeStamp = currentDatabaseChangeStamp();
  });
}

void type_for_extension(benchmark::State& state) {
  becomeClientWithCoreTypes();
  for (auto _ : state)
    benchmark::DoNotOptimize(GXTypeCreatePreferredIdentifierForTag(kGXTagClassFilenameExtension, "png"));
}
BENCHMARK(type_for_extension);

void conforms(benchmark::State& state) {
  becomeClientWithCoreTypes();
  for (auto _ : state) benchmark::DoNotOptimize(GXTypeConformsTo(kGXTypePNG, kGXTypeData));
  // The loop discards its answers, so one more question confirms that the types are still there.
  if (!GXTypeConformsTo(kGXTypePNG, kGXTypeData)) state.SkipWithError("The snapshot was lost.");
}
BENCHMARK(conforms);

// This one takes a query and a type object.
void extension_for_type(benchmark::State& state) {
  becomeClientWithCoreTypes();
  for (auto _ : state)
    benchmark::DoNotOptimize(GXTypeCopyPreferredTagWithClass(kGXTypePNG, kGXTagClassFilenameExtension));
}
BENCHMARK(extension_for_type);

}  // namespace
}  // namespace quodra
