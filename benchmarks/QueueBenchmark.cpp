/*
 * Times a synchronous block on a concurrent queue, and batches of asynchronous ones on a serial
 * queue.
 */
#include <benchmark/benchmark.h>

#include <quodra/Platform/Queues/Queue.h>

namespace quodra {
namespace {

void queue_sync(benchmark::State& state) {
  const auto queue = Queue::concurrent("benchmark");
  for (auto _ : state) queue.sync([] { benchmark::ClobberMemory(); });
}
BENCHMARK(queue_sync);

void queue_async(benchmark::State& state) {
  constexpr int kBatch = 1000;
  const auto queue = Queue::serial("benchmark");
  while (state.KeepRunningBatch(kBatch)) {
    for (int i = 0; i < kBatch; ++i) queue.async([] {});
    // Being serial, the queue reaches this block after the batch, whose running is therefore timed
    // too.
    queue.sync([] {});
  }
}
BENCHMARK(queue_async)->UseRealTime();

}  // namespace
}  // namespace quodra
