// All the benchmarks run on one temporary device, and may start pieces of themselves as child processes.

#include <benchmark/benchmark.h>

#include <tests/Support/ChildProcess.h>
#include <tests/Support/TemporaryDevice.h>

int main(int argc, char** argv) {
  quodra::test::runBodyIfChild();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  static const quodra::test::TemporaryDevice device;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
