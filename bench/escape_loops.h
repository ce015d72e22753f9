// The two loops the escape-time benchmarks time over the pixels of the program's image: its
// installed pixel routine, and the plain loop they are measured against.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "types/escape_time.h"

namespace kal::bench {

// The sum of `pixel(ic, wk)` over every pixel of a w x h image, the worker at each in turn.
template <class Pixel>
inline int64_t sum_over_pixels(int w, int h, Pixel pixel) {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  int64_t sum = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      sum += pixel(ic, wk);
    }
  return sum;
}

// Runs the program's installed pixel routine over every pixel of a w x h image; the
// iterations it counted.
inline int64_t run_pixel_routine(int w, int h) {
  return sum_over_pixels(w, h, [](const ImageCalc& ic, PixelWorker& wk) {
    ic.hooks.pixel_routine(ic, wk);
    return int64_t{wk.orbit.raw_iter};
  });
}

// A plain loop of z^2 + c over the same plane points, as a compiler makes of it: the reference
// the routines are measured against.
inline int64_t run_plain_loop(int w, int h, int32_t max_iter) {
  return sum_over_pixels(w, h, [max_iter](const ImageCalc& ic, PixelWorker& wk) {
    const double cx = pixel_x(ic, wk), cy = pixel_y(ic, wk);
    double x = cx, y = cy;
    int32_t n = 1;
    for (; n < max_iter; ++n) {
      const double x2 = x * x, y2 = y * y;
      if (x2 + y2 >= 4) break;
      y = 2 * x * y + cy;
      x = x2 - y2 + cx;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{n};
  });
}

}  // namespace kal::bench
