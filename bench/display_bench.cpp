// Pixel writes into the memory frame buffer, one at a time and by rows.
#include <benchmark/benchmark.h>

#include <vector>

#include "video/display.h"

namespace {

kal::VideoModeEntry vga_mode() {
  kal::VideoModeEntry m;
  m.width = 1024;
  m.height = 768;
  m.colors = 256;
  m.driver = 3;
  return m;
}

void BM_WritePixel(benchmark::State& state) {
  kal::DisplayDriver d;
  d.set_mode(vga_mode());
  for (auto _ : state) {
    for (int y = 0; y < 768; ++y)
      for (int x = 0; x < 1024; ++x) d.write_pixel(x, y, x ^ y);
    benchmark::DoNotOptimize(d.frame().data());
  }
  // An item is one pixel, 1024 x 768 = 786432 a pass, the same count as in BM_WriteRow, so the two
  // rates compare directly.
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_WritePixel);

void BM_WriteRow(benchmark::State& state) {
  kal::DisplayDriver d;
  d.set_mode(vga_mode());
  std::vector<uint8_t> row(1024, 7);
  for (auto _ : state) {
    // The column bounds are inclusive: 0 to 1023 is 1024 pixels, the length of the buffer, which
    // has to change together with the mode's width.
    for (int y = 0; y < 768; ++y) d.write_row(y, 0, 1023, row.data());
    benchmark::DoNotOptimize(d.frame().data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_WriteRow);

}  // namespace
