// usage: bench-store N
// Times the way from an identifier to its record in the daemon's snapshot. The store has no public interface, so this
// program is linked with the library's objects.

#include <benchmarks/registry/Workload.h>

#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Session/Context.h>

int main(int argc, char** argv) {
  using namespace quodra;
  using namespace quodra::bench;
  check(argc == 2, "reading the arguments");
  const std::vector<Application> all = applications(std::atoi(argv[1]));
  const QDContext context = checked(_QDContextInit(), "fetching the database");
  // As a client looks an application up by its identifier.
  const auto lookup = [&context](const Application& application) {
    const FoundBundleRecord found =
        _QDBundleFindRecordWithInfo(context, {.identifier = application.identifier,
                                              .match = IdentifierMatch::Exact,
                                              .bundleClass = QDBundleClass::Application,
                                              .options = BundleLookupOption::SkipNodeCheck});
    return found.record != nullptr;
  };
  // Each once first, as a client that has been running a while has, so that the rounds time only remembered answers
  // even under a profiler, whose rounds are too short for the first to visit every application.
  for (const Application& application : all) check(lookup(application), "store_read");
  const LookupTimer timer("store_read", all, lookup);
  printRow("store_read", timer.microseconds(), "us");
}
