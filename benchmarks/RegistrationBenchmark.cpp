/*
 * Times registering many application bundles in an empty database, within this process. The
 * bundles are built on the disk before the timed loop, which then creates a database and registers
 * them one after another.
 */
#include <benchmark/benchmark.h>

#include <quodra/Base/Defaults.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Info/Registration.h>
#include <tests/Support/LocalRegistry.h>

namespace quodra {
namespace {

using test::must;

// Fills a new database from bundles on the disk. The time for one must not depend on how many there are.
void register_bundles(benchmark::State& state) {
  _QDDefaults::sharedInstance().setHasServer(false);
  std::vector<test::BuiltBundle> bundles;
  for (int i = 0; i < state.range(0); ++i) {
    test::BundleBuilder bundle = test::BundleBuilder::application(format("Sample%d", i));
    bundle.urlScheme(format("sample%d", i)).documentType("Text", {"public.plain-text"});
    bundle.exportedType(format("com.example.type%d", i), {"public.data"}, {format("type%d", i)});
    // Odd numbers become user applications and even ones system applications, so both kinds are in
    // the database.
    bundles.push_back(
        bundle.storeMetadata({{"itemId", i}}).putInstalled(i % 2 ? itemTypes::kUser : itemTypes::kSystem));
  }
  for (auto _ : state) {
    // A new database in each iteration keeps one iteration from finding the bundles of the one
    // before.
    QDContext context(must(_QDDatabaseCreateCleanForTesting()));
    for (const test::BuiltBundle& bundle : bundles) {
      must(_QDFindOrRegisterBundleNode(context, test::nodeAt(bundle.path), std::nullopt, RegistrationOption::Force,
                                       &bundle.item));
    }
  }
  // Gives a rate per bundle, which can be compared between 1000 and 10000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(register_bundles)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quodra
