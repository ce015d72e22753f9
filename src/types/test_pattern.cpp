// The test type: a pattern of rings about the origin crossed by a checkerboard of half-unit
// squares, computed per pixel from its plane point, so that the scans, symmetry and the colour
// map can be looked at without an orbit formula.
#include <cmath>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "core/scan_state.h"
#include "types/type_hooks.h"

namespace kal {

namespace {

// floor(v) as a small integer; values too large to matter wrap into a fixed range.
int64_t band(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::floor(std::fmod(v, 1.0e9)));
}

}  // namespace

int test_setup(ImageCalc&) {
  return 1;
}

namespace {

int pattern_color(const ImageCalc& ic, const PixelWorker& wk) {
  const double x = pixel_x(ic, wk), y = pixel_y(ic, wk);
  const int64_t ring = band(std::sqrt(x * x + y * y) * 4.0);
  const int64_t checker = (band(x * 2.0) + band(y * 2.0)) & 1;
  const int colors = ic.state.num_colors;
  if (colors <= 2) return static_cast<int>((ring + checker) & 1);
  return 1 + static_cast<int>((ring * 2 + checker) % (colors - 1));
}

}  // namespace

// The whole image, row by row, stopping between rows when asked to.
int draw_test(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  for (int row = 0; row < ic.state.y_dots; ++row) {
    ss.cur_row = row;
    if (poll_stop(ss)) return -1;
    for (int col = 0; col < ic.state.x_dots; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      ss.plot_pixel(ic, ss, col, row, pattern_color(ic, wk));
    }
  }
  return 0;
}

}  // namespace kal
