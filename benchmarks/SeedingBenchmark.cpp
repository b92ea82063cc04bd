#include <benchmark/benchmark.h>
#include <benchmarks/SharedPlatformd.h>

#include <quodra/Base/Defaults.h>
#include <quodra/Database/Messages.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <tests/Support/BundleBuilder.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

using test::BundleBuilder;
using test::must;

// From starting the real daemon without a store file to its first answer. The second argument is the number of plug-ins
// in each application. The time for one application must not depend on how many there are.
void seed_daemon(benchmark::State& state) {
  usePlatformd();
  must(removeTree(devicePath(kBundleContainersDirectory)));
  for (int i = 0; i < state.range(0); ++i) {
    BundleBuilder bundle = BundleBuilder::application(format("Sample%d", i));
    bundle.urlScheme(format("sample%d", i)).documentType("Text", {"public.plain-text"});
    bundle.exportedType(format("com.example.type%d", i), {"public.data"}, {format("type%d", i)});
    for (int p = 0; p < state.range(1); ++p) {
      bundle.plugin(BundleBuilder::plugin(format("Share%d", p), "com.example.sharing"));
    }
    bundle.storeMetadata({{"itemId", i}}).putInstalled(i % 2 ? itemTypes::kUser : itemTypes::kSystem);
  }
  for (auto _ : state) {
    must(removeTree(_QDDefaults::sharedInstance().databaseStoreFileURL()->path()));
    const auto start = std::chrono::steady_clock::now();
    const test::Daemon qdd("qdd");
    const auto status = must(Connection::toService(_QDDReadService.serviceName())->call(messages::getServerStatus));
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start).count());
    if (status != (SessionStatus::Running | SessionStatus::Seeded)) state.SkipWithError("The seed is not complete.");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(seed_daemon)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quodra
