// The disk-video store: pixel writes and reads with the store in memory and in its temporary
// file, and a 16384 x 16384 image written and read back whole through a store on disk, with
// the process's peak resident memory (which stays near the cache, far below the image).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "memory/disk_store.h"

namespace {

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

kal::StoreOptions options(size_t budget) {
  kal::StoreOptions o = kal::program_store_options();
  o.memory_budget = budget;
  return o;
}

// Arguments: the side of the square image, and whether the store is on disk.
void BM_WriteAndReadRows(benchmark::State& state) {
  const int32_t side = static_cast<int32_t>(state.range(0));
  const bool on_disk = state.range(1) != 0;
  kal::DiskStore store(options(on_disk ? 0 : size_t{1} << 40));
  for (auto _ : state) {
    store.start_store(side, side, 256);
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) store.write_pixel(x, y, (x ^ y) & 255);
    int sum = 0;
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) sum += store.read_pixel(x, y);
    benchmark::DoNotOptimize(sum);
    store.end_store();
  }
  state.SetItemsProcessed(state.iterations() * 2 * int64_t{side} * side);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_WriteAndReadRows)->Args({2048, 0})->Args({2048, 1})->Args({16384, 1})->Iterations(1);

}  // namespace
