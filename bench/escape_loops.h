// The two loops the escape-time benchmarks time over the pixels of the program's image: its
// installed pixel routine, and the plain loop they are measured against.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "types/escape_time.h"

namespace kal::bench {

// Runs the program's installed pixel routine over every pixel of a w x h image; the
// iterations it counted.
inline int64_t run_pixel_routine(int w, int h) {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  int64_t iterations = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      ic.hooks.pixel_routine(ic, wk);
      iterations += wk.orbit.raw_iter;
    }
  return iterations;
}

// A plain loop of z^2 + c over the same plane points, as a compiler makes of it: the reference
// the routines are measured against.
inline int64_t run_plain_loop(int w, int h, int32_t max_iter) {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  int64_t iterations = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      const double cx = pixel_x(ic, wk), cy = pixel_y(ic, wk);
      double x = cx, y = cy;
      int32_t n = 1;
      for (; n < max_iter; ++n) {
        const double x2 = x * x, y2 = y * y;
        if (x2 + y2 >= 4) break;
        y = 2 * x * y + cy;
        x = x2 - y2 + cx;
      }
      iterations += n;
      benchmark::DoNotOptimize(x);
    }
  return iterations;
}

}  // namespace kal::bench
