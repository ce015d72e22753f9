// The per-image state derived from the image description before each calculation: the
// arithmetic, the escape limit, the fixed-point scale, the pixel-to-plane mapping with its
// coordinate tables and the precision checks that move a deep zoom to another arithmetic.
#pragma once
#include <cstdint>
#include <vector>

#include "core/fixed_point.h"
#include "core/fractal_type.h"
#include "core/image_description.h"
#include "core/scan_buffers.h"

namespace kal {

struct ScanState;

struct ImageState {
  int16_t x_dots = 0, y_dots = 0;
  double dx_size = 0, dy_size = 0;
  int16_t integer_math = 0;
  bool use_float = false;
  bool use_grid = true;
  bool bf_math = false;  // arbitrary precision: off until the deep-zoom arithmetic exists
  long double del_xx = 0, del_yy = 0, del_xx2 = 0, del_yy2 = 0;
  std::vector<double> dx0, dy1;  // x_dots entries
  std::vector<double> dy0, dx1;  // y_dots entries
  std::vector<int32_t> lx0, ly1;
  std::vector<int32_t> ly0, lx1;
  int32_t xmin_fixed = 0, xmax_fixed = 0, ymin_fixed = 0, ymax_fixed = 0;
  int32_t x3rd_fixed = 0, y3rd_fixed = 0;
  int32_t param_fixed[2] = {0, 0};
  int32_t ldel_xx = 0, ldel_yy = 0, ldel_xx2 = 0, ldel_yy2 = 0;
  double escape_limit = 4;
  double min_delta = 0;
  int32_t min_delta_fixed = 0;
  double plot_mx1 = 0, plot_mx2 = 0, plot_my1 = 0, plot_my2 = 0;
  // The settings actually used for this image.
  char scan_mode_active = 'g';
  int16_t periodicity_active = 1;
  int32_t dist_est_active = 0;
  int16_t biomorph_active = -1;
  bool potential_active = false;
  // Number of colours of the video mode.
  int num_colors = 256;

  // Set by the driver at the start of each calculation.
  ComplexValue orbit_param, orbit_param2;  // p1 + i p2 and p3 + i p4
  int32_t orbit_param_fixed[4] = {0, 0, 0, 0};
  ComplexValue init_orbit;
  int32_t init_orbit_fixed[2] = {0, 0};
  double close_enough = 0;
  int32_t close_enough_fixed = 0;
  int32_t escape_limit_fixed = 0;  // escape_limit x fixed_one, saturated
  int32_t first_saved_mask = 9;    // periodicity schedule
  int16_t saved_interval = 4;
  bool old_bof_periodicity = false;  // a loaded image needs the old bof60/bof61 schedule
  int orbit_point_colour = 15;
  int basin_count = 0;  // number of roots, for the basin mirror variants of the plot
  bool basin_striped = false;
};

extern ImageState& image_state;  // the program's context's (engine/image_calc.h)

}  // namespace kal
