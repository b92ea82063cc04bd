// usage: bench-store N
// Times the way from an identifier to its record in the daemon's snapshot. The store has no public interface, so this
// program is linked with the library's objects.

#include <benchmarks/registry/Workload.h>

#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Session/Context.h>

int main(int argc, char** argv) {
  using namespace quodra;
  using namespace quodra::bench;
  check(argc == 2, "reading the arguments");
  const std::vector<Application> all = applications(std::atoi(argv[1]));
  const QDContext context = checked(_QDContextInit(), "fetching the database");
  const LookupTimer timer("store_read", all, [&db = context.db()](const Application& application) {
    const auto units = boundValues<BundleUnit>(db, QDBindingMapID::BundleID, application.identifier);
    return units.size() == 1 && _QDBundleGet(db, units.front());
  });
  printRow("store_read", timer.microseconds(), "us");
}
