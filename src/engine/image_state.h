// The per-image state derived from the image description before each calculation: the
// arithmetic, the escape limit, the fixed-point scale, the pixel-to-plane mapping with its
// coordinate tables and the precision checks that move a deep zoom to another arithmetic.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/image_description.h"
#include "engine/pixel_context.h"
#include "engine/scan_buffers.h"
#include "types/fixed_point.h"
#include "types/fractal_type.h"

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
};

extern ImageState image_state;

// Derives the context's state from its description, its state's x_dots/y_dots and num_colors;
// the forms without a context prepare the program's current image.
void prepare_image(ImageCalc& ic, ScanState& ss);
void prepare_image();

// Adjusts the corners of the description to the limits of the arithmetic in use, first scaling
// the region about its centre by `expansion`.
void adjust_corners_to_limits(ImageCalc& ic, double expansion);
void adjust_corners_to_limits(double expansion);

// Plane coordinates of the pixel in pixel_ctx.
inline double pixel_x() {
  const ImageState& s = image_state;
  const PixelContext& p = pixel_ctx;
  if (s.use_grid) return s.dx0[static_cast<size_t>(p.col)] + s.dx1[static_cast<size_t>(p.row)];
  return static_cast<double>(image_desc.xmin + p.col * s.del_xx + p.row * s.del_xx2);
}
inline double pixel_y() {
  const ImageState& s = image_state;
  const PixelContext& p = pixel_ctx;
  if (s.use_grid) return s.dy0[static_cast<size_t>(p.row)] + s.dy1[static_cast<size_t>(p.col)];
  return static_cast<double>(image_desc.ymax - p.row * s.del_yy - p.col * s.del_yy2);
}
inline int32_t pixel_x_fixed() {
  const ImageState& s = image_state;
  const PixelContext& p = pixel_ctx;
  if (s.use_grid) return s.lx0[static_cast<size_t>(p.col)] + s.lx1[static_cast<size_t>(p.row)];
  return static_cast<int32_t>(static_cast<uint32_t>(s.xmin_fixed) +
                              static_cast<uint32_t>(p.col * int64_t{s.ldel_xx}) +
                              static_cast<uint32_t>(p.row * int64_t{s.ldel_xx2}));
}
inline int32_t pixel_y_fixed() {
  const ImageState& s = image_state;
  const PixelContext& p = pixel_ctx;
  if (s.use_grid) return s.ly0[static_cast<size_t>(p.row)] + s.ly1[static_cast<size_t>(p.col)];
  return static_cast<int32_t>(static_cast<uint32_t>(s.ymax_fixed) -
                              static_cast<uint32_t>(p.row * int64_t{s.ldel_yy}) -
                              static_cast<uint32_t>(p.col * int64_t{s.ldel_yy2}));
}

}  // namespace kal
