// The orbit plotters: the set-ups of the attractor rows, the screen mapping, the 2-D and 3-D
// plotters in both arithmetics, the stereo runs, the dynamic-system plotter and the orbit-save
// file. Each plotter moves the worker's orbit point with the row's step and draws every point.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/complex_math.h"
#include "core/image_calc.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "core/settings.h"
#include "generators/attractors.h"
#include "generators/orbit_plot_private.h"
#include "types/fractal_types.h"
#include "video/display.h"

namespace kal {

// Follows orbits point by point and draws them as dots, lines or hit counts on an image whose
// corners may be slanted. A set-up first fills ic.attractor from the description and the run's
// settings and refuses corners without area, so the plotters use the mapping without testing its
// result again. Each plotter then repeats a stop check, the mapping to a pixel, the drawing and
// the row's orbit_step, with the moving point kept in wk.attractor. The set-up must match the
// plotter's arithmetic. The 2-D and dynamic plotters write resume data when stopped; the 3-D one
// writes none.
int make_screen_mapping(const ImageDescription& desc, int x_dots, int y_dots,
                        ScreenMapping& mapping) {
  // Cleared first, so that a failed call leaves an all-zero mapping rather than an old one.
  mapping = {};
  const double dx_size = x_dots - 1, dy_size = y_dots - 1;
  const double xmin = desc.xmin, xmax = desc.xmax, ymin = desc.ymin, ymax = desc.ymax;
  const double x3rd = desc.x3rd, y3rd = desc.y3rd;
  // The mapping is the affine one that takes (xmin, ymax) to pixel (0, 0), (xmax, ymin) to the
  // last column and row, and (x3rd, y3rd) to column 0 of the last row. d1 and d2 are the
  // determinants for column and row; both vanish when the three corners lie on one line.
  const double d1 = (ymin - ymax) * (x3rd - xmin) + (ymax - y3rd) * (xmax - xmin);
  const double d2 = (ymin - y3rd) * (xmax - xmin) + (x3rd - xmax) * (ymin - ymax);
  // The finite test also catches corners that are no numbers, which would pass the comparisons
  // with 0.
  if (d1 == 0 || d2 == 0 || !std::isfinite(d1) || !std::isfinite(d2)) return -1;
  ScreenMapping m;
  // With x from -2 to 2, y from -1.5 to 1.5, no slant and 640 by 480 dots, d1 = d2 = 12, so a =
  // 639 * 3 / 12 = 159.75, b = 0 and e = 319.5; d is about -159.67 and f = 239.5. The point (0, 0)
  // then lands in the middle, at (319.5, 239.5).
  m.a = dx_size * (ymax - y3rd) / d1;
  m.b = dx_size * (x3rd - xmin) / d1;
  m.e = -(m.a * xmin + m.b * ymax);
  m.c = dy_size * (ymin - y3rd) / d2;
  m.d = dy_size * (x3rd - xmax) / d2;
  m.f = -(m.c * xmin + m.d * ymax);
  mapping = m;
  return 0;
}

namespace attractor {

// ---- Shared pieces of the plotters ----

OrbitSaveFile::OrbitSaveFile(bool wanted) {
  // Opening with "w" empties an existing file, so each plotter run starts its point list afresh.
  // When the file can't be opened the drawing goes on and write() does nothing.
  if (!wanted) return;
  file_ = std::fopen(ORBIT_SAVE_FILE, "w");
  if (file_ != nullptr) std::fputs("pointlist x y z color\n", file_);
}
OrbitSaveFile::~OrbitSaveFile() {
  if (file_ != nullptr) std::fclose(file_);
}
void OrbitSaveFile::write(double x, double y, double z) {
  if (file_ != nullptr) std::fprintf(file_, "%g %g %g 15\n", x, y, z);
}

int screen_position(double v) {
  // A point that is no number lies nowhere: far enough off the image to end the drawing.
  return saturate_to_int32(v, INT32_MAX);
}

bool far_off(int col, int row) {
  // Widened to 64 bits because screen_position saturates: the absolute value of INT32_MIN, or the
  // sum of two extreme positions, would overflow an int. The limit applies to the sum, so (9000,
  // 1001) is far off although neither coordinate is.
  return std::llabs(int64_t{col}) + std::llabs(int64_t{row}) > 10000;
}

// Integer line drawing along the longer axis, both ends included. The ends are swapped when needed
// so that the loop counts upwards. From (0, 0) to (4, 2), err starts at 2 and falls by 2 per
// column; it drops below 0 after columns 1 and 3, which gives rows 0, 0, 1, 1, 2.
void draw_line(const PlotTarget& target, int x1, int y1, int x2, int y2, int color) {
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  if (dx >= dy) {
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    const int step = y2 >= y1 ? 1 : -1;
    int err = dx / 2;
    for (int x = x1, y = y1; x <= x2; ++x) {
      target.plot(x, y, color);
      err -= dy;
      if (err < 0) y += step, err += dx;
    }
  } else {
    if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    const int step = x2 >= x1 ? 1 : -1;
    int err = dy / 2;
    for (int y = y1, x = x1; y <= y2; ++y) {
      target.plot(x, y, color);
      err -= dx;
      if (err < 0) x += step, err += dy;
    }
  }
}

// In hit-counter mode the given colour is ignored: the pixel's present value goes up by one and
// stays at colors - 1 once it gets there. A line drawn in this mode counts a hit on each of its
// pixels, and the point shared by two joined segments is counted by both.
void PlotTarget::plot(int x, int y, int color) const {
  if (hit_counter) {
    DisplayDriver& screen = *ss.screen;
    const int k = screen.read_pixel(x, y) + 1;
    if (k < colors) screen.write_pixel(x, y, k);
    return;
  }
  ss.plot_pixel(ic, ss, x, y, color);
}

// The limit is 1024 times max_iter. 2097152 * 1024 is 2^31 and no longer fits, while 2097151 *
// 1024 = 2147482624 still does, hence the bound. The plotters compare the count before raising it,
// so a max_iter of 1 lets 1025 points through.
int32_t point_limit(const ImageCalc& ic) {
  if (ic.desc.max_iter >= 2097152 || ic.attractor.max_points != 0) return INT32_MAX;
  return ic.desc.max_iter > 0 ? ic.desc.max_iter * 1024 : 0;
}

// An inside colour outside 1 to num_colors - 1 falls back to 1, so drawing doesn't begin in colour
// 0.
int start_color(const ImageCalc& ic) {
  const int inside = ic.desc.inside;
  return inside > 0 && inside < ic.state.num_colors ? inside : 1;
}

// Cycles through 1 to colors - 1 and leaves out 0: with 256 colours 255 is followed by 1, and with
// 2 colours the result stays 1.
int next_color(int color, int colors) {
  return ++color >= colors ? 1 : color;
}

// ---- Set-ups ----

namespace {

int16_t param_to_int16(double v) {
  return saturate_to_int16(v);
}

// The corners enclose no area: nothing can be placed on the image.
bool corners_enclose_area(const ImageCalc& ic) {
  ScreenMapping m;
  if (make_screen_mapping(ic.desc, ic.state.x_dots, ic.state.y_dots, m) == 0) return true;
  stop_message(0, "The corners of the image enclose no area: the orbit cannot be drawn");
  return false;
}

// What every attractor row takes from the run's settings.
void take_run_settings(ImageCalc& ic) {
  // Copying the global settings into the constants lets the plotters work from ic alone. It has to
  // come after the constants are reset, since the reset would wipe these fields.
  AttractorConstants& k = ic.attractor;
  const ThreeDSettings& t = three_d_settings;
  k.orbit_save = run_settings.orbit_save;
  k.orbit_delay = run_settings.orbit_delay;
  k.seed = static_cast<uint16_t>(ic.desc.rseed);
  k.batch = run_settings.batch != 0;
  k.disk_video = is_disk_video_active();
  k.rotation[0] = t.x_rot, k.rotation[1] = t.y_rot, k.rotation[2] = t.z_rot;
  k.viewer_distance = t.viewer_distance;
  k.x_shift = t.x_shift, k.y_shift = t.y_shift;
  k.x_adjust = t.x_adjust, k.y_adjust = t.y_adjust;
  k.eye_separation = t.eye_separation;
  k.stereo = t.glasses_type;
}

void inverse_julia_setup(ImageCalc& ic) {
  AttractorConstants& k = ic.attractor;
  ImageDescription& d = ic.desc;
  k.julia_c = {d.params[0], d.params[1]};
  k.julia_c_fixed = {to_fixed(d.params[0], ic.fixed), to_fixed(d.params[1], ic.fixed)};
  int hits = param_to_int16(d.params[2]);
  const int most = ic.state.num_colors - 1;
  // The upper bound is applied first and the lower one last, so the result is at least 1 even for
  // an image with a single colour. The value in use is written back to params[2], so the
  // description shows what was really drawn.
  if (hits > most) hits = most;
  if (hits < 1) hits = 1;
  k.max_hits = static_cast<int16_t>(hits);
  d.params[2] = hits;
  k.run_length = param_to_int16(d.params[3]);
  // The range is tested before the cast, so walk_method holds a value between the first and last
  // walk; anything else selects the breadth-first walk.
  k.walk_method = d.miim_method >= WALK_BREADTH_FIRST && d.miim_method <= WALK_RANDOM_RUN
                      ? static_cast<WalkMethod>(d.miim_method)
                      : WALK_BREADTH_FIRST;
  k.walk_side = d.miim_side != 0 ? 1 : 0;
  k.root = complex_sqrt({1 - 4 * k.julia_c.x, -4 * k.julia_c.y});
  k.start[0] = 1 + k.root.x / 2;
  k.start[1] = k.root.y / 2;
  k.start[2] = 0;
}

// The set-up of both arithmetics: the constants in doubles, then their fixed forms.
int setup_common(ImageCalc& ic, bool fixed) {
  AttractorConstants& k = ic.attractor;
  // Starts from fresh constants so that nothing of an earlier image's type survives into this one.
  k = AttractorConstants{};
  ImageDescription& d = ic.desc;
  const int type = d.fractal_type;
  take_run_settings(ic);
  if (!corners_enclose_area(ic)) return 0;
  const double* p = d.params;
  // Defaults for all types come first; the cases below override them, so a new type only has to
  // state where it differs. waste_points is the number of opening points that the 3-D plotter
  // measures without drawing.
  k.max_points = 0;
  k.connect_points = 1;
  k.waste_points = 100;
  k.orbit_projection = 2;
  switch (type) {
    case TYPE_HENON_FP:
    case TYPE_HENON:
    case TYPE_PICKOVER:
    case TYPE_GINGERBREADMAN:
    case TYPE_KAMTORUS_FP:
    case TYPE_KAMTORUS:
    case TYPE_KAMTORUS3D_FP:
    case TYPE_KAMTORUS3D:
    case TYPE_HOPALONG:
    case TYPE_JULIA_INVERSE_FP:
    case TYPE_JULIA_INVERSE:
      k.connect_points = 0;
      break;
    default:
      break;
  }
  if (type == TYPE_LORENZ3D1 || type == TYPE_LORENZ3D3 || type == TYPE_LORENZ3D4)
    k.waste_points = 750;
  if (type == TYPE_ROSSLER3D_FP || type == TYPE_ROSSLER3D) k.waste_points = 500;
  // Projection 1 makes the 2-D plotter show x against z for these two types; see step_projected.
  if (type == TYPE_LORENZ_FP || type == TYPE_LORENZ) k.orbit_projection = 1;
  k.start[0] = k.start[1] = k.start[2] = 1;
  if (type == TYPE_GINGERBREADMAN) k.start[0] = p[0], k.start[1] = p[1];
  if (type == TYPE_ICONS || type == TYPE_ICONS3D) {
    k.start[0] = 0.01, k.start[1] = 0.003;
    k.connect_points = 0;
    k.waste_points = 2000;
  }
  if (type == TYPE_LATOOCARFIAN) k.connect_points = 0;

  switch (type) {
    case TYPE_HENON_FP:
    case TYPE_HENON:
    case TYPE_PICKOVER:
    case TYPE_LATOOCARFIAN:
      k.a = p[0], k.b = p[1], k.c = p[2], k.d = p[3];
      break;
    case TYPE_ICONS:
    case TYPE_ICONS3D:
      k.a = p[0], k.b = p[1], k.c = p[2], k.d = p[3];
      k.icon_lambda = p[0], k.icon_alpha = p[1], k.icon_beta = p[2], k.icon_gamma = p[3];
      k.icon_omega = p[4];
      // The degree, rounded down; beyond a thousand the step would do no more than repeat
      // the same multiplications ever longer.
      k.icon_degree = std::isfinite(p[5]) ? static_cast<int>(std::clamp(p[5], -1.0, 1000.0)) : 0;
      break;
    case TYPE_KAMTORUS_FP:
    case TYPE_KAMTORUS:
    case TYPE_KAMTORUS3D_FP:
    case TYPE_KAMTORUS3D:
      k.max_points = 1;
      k.a = p[0];
      // Written as a negated comparison so that a value that is no number is replaced too. The
      // replacement goes into the description as well, so the parameter shown agrees with the one
      // used.
      if (!(d.params[1] > 0) || !std::isfinite(d.params[1])) d.params[1] = 0.01;
      k.b = d.params[1];
      k.c = p[2];
      // Points per orbit, held to the range of the 16-bit orbit counter.
      k.kam_length = std::clamp(saturate_to_int32(p[3]), INT32_MIN, int32_t{INT16_MAX});
      k.kam_sin = std::sin(k.a);
      k.kam_cos = std::cos(k.a);
      k.start[0] = k.start[1] = k.start[2] = 0;
      break;
    case TYPE_HOPALONG:
    case TYPE_MARTIN:
    case TYPE_CHIP:
    case TYPE_QUADRUPTWO:
    case TYPE_THREEPLY:
      k.start[0] = k.start[1] = k.start[2] = 0;
      k.connect_points = 0;
      k.a = p[0], k.b = p[1], k.c = p[2], k.d = p[3];
      if (type == TYPE_THREEPLY) {
        // Computed once here because they depend on the parameters alone and not on the moving
        // point.
        k.threeply_cos_b = std::cos(k.b);
        k.threeply_sin_abc = std::sin(k.a + k.b + k.c);
      }
      break;
    case TYPE_JULIA_INVERSE_FP:
    case TYPE_JULIA_INVERSE:
      inverse_julia_setup(ic);
      break;
    default:
      // In the remaining types the first parameter is the time step, so a, b and c sit one place
      // later than in the cases above.
      k.dt = p[0], k.a = p[1], k.b = p[2], k.c = p[3];
      break;
  }
  // The products must follow the switch, which is what sets a, b, c and dt.
  k.adt = k.a * k.dt;
  k.bdt = k.b * k.dt;
  k.cdt = k.c * k.dt;
  // Conversion comes last, when all the doubles are final: a constant changed below this block
  // would reach the floating-point step but not the fixed one.
  if (fixed) {
    const FixedPointState& fp = ic.fixed;
    k.dt_fixed = to_fixed(k.dt, fp), k.a_fixed = to_fixed(k.a, fp);
    k.b_fixed = to_fixed(k.b, fp), k.c_fixed = to_fixed(k.c, fp), k.d_fixed = to_fixed(k.d, fp);
    k.adt_fixed = to_fixed(k.adt, fp), k.bdt_fixed = to_fixed(k.bdt, fp);
    k.cdt_fixed = to_fixed(k.cdt, fp);
    for (int i = 0; i < 3; ++i) k.start_fixed[i] = to_fixed(k.start[i], fp);
    k.kam_sin_fixed = to_fixed(k.kam_sin, fp);
    k.kam_cos_fixed = to_fixed(k.kam_cos, fp);
  }
  return 1;
}

}  // namespace

// Leaves the fixed forms as the reset made them, so a row using this set-up needs a floating-point
// step and plotter. A result of 0 means that the corners enclose no area and the user has been
// told.
int orbit_setup(ImageCalc& ic) {
  return setup_common(ic, false);
}

int orbit_setup_fixed(ImageCalc& ic) {
  return setup_common(ic, true);
}

int dynamic_setup(ImageCalc& ic) {
  AttractorConstants& k = ic.attractor;
  k = AttractorConstants{};
  take_run_settings(ic);
  if (!corners_enclose_area(ic)) return 0;
  const double* p = ic.desc.params;
  k.connect_points = 0;
  k.euler_step = 0;
  k.grid_size = std::isfinite(p[0]) ? p[0] : 0;
  // The sign of the first parameter is a switch: -50 means a grid of 50 with the points of an
  // orbit joined by lines, 50 the same grid with separate dots. The sign is taken off before the
  // tests for 0 and 1000, so those see the size only.
  if (k.grid_size < 0) k.grid_size = -k.grid_size, k.connect_points = 1;
  if (k.grid_size == 0) k.grid_size = 1;
  // A thousand intervals a side already start an orbit at every pixel of the largest images.
  if (k.grid_size > 1000) k.grid_size = 1000;
  if (ic.desc.fractal_type == TYPE_DYNAMIC) {
    k.a = p[2], k.b = p[3];
    k.dt = p[1];
    // A negative time step likewise selects the Euler step and is then used as a positive value; 0
    // becomes 0.01, since the orbit would not move with a step of 0.
    if (k.dt < 0) k.dt = -k.dt, k.euler_step = 1;
    if (k.dt == 0) k.dt = 0.01;
  }
  return 1;
}

// ---- The 2-D plotter ----

namespace {

// The orbit point in doubles, from either arithmetic.
template <bool FIXED>
void point_of(const ImageCalc& ic, const AttractorOrbit& o, double& x, double& y, double& z) {
  if constexpr (FIXED) {
    x = double_from_fixed(o.x_fixed, ic.fixed);
    y = double_from_fixed(o.y_fixed, ic.fixed);
    z = double_from_fixed(o.z_fixed, ic.fixed);
  } else {
    x = o.x, y = o.y, z = o.z;
  }
}

// The start point in both arithmetics, and the kamtorus state of a new image.
void load_start(const ImageCalc& ic, AttractorOrbit& o) {
  const AttractorConstants& k = ic.attractor;
  // Both forms are loaded whatever the arithmetic, so one function serves both instances of each
  // plotter.
  o.x = k.start[0], o.y = k.start[1], o.z = k.start[2];
  o.x_fixed = k.start_fixed[0], o.y_fixed = k.start_fixed[1], o.z_fixed = k.start_fixed[2];
  o.kam_count = static_cast<int16_t>(k.kam_length);
  o.kam_t = 0;
  o.kam_t_fixed = 0;
}

// Runs the row's step with y and z swapped for projection 1 (x against z).
template <bool FIXED>
int step_projected(const ImageCalc& ic, PixelWorker& wk) {
  AttractorOrbit& o = wk.attractor;
  // The plotter draws slots x and y. Swapping y and z around the step hands the formula its own
  // order and afterwards leaves its z in slot y, where it gets drawn. The second swap is needed
  // even when the step reports an end, so that the slots keep their meaning.
  if (ic.attractor.orbit_projection != 1) return ic.hooks.orbit_step(ic, wk);
  if constexpr (FIXED)
    std::swap(o.y_fixed, o.z_fixed);
  else
    std::swap(o.y, o.z);
  const int result = ic.hooks.orbit_step(ic, wk);
  if constexpr (FIXED)
    std::swap(o.y_fixed, o.z_fixed);
  else
    std::swap(o.y, o.z);
  return result;
}

constexpr int RESUME_VERSION = 1;

// The state needed to go on with a stopped 2-D plot. The field widths must agree with the byte
// counts in the read and append lists of plot_2d, and both lists must keep the same order.
struct Resume2d {
  int16_t counter = 0, color = 0, old_row = -1, old_col = -1;
  double slots[3] = {0, 0, 0};
  int16_t kam_count = 0;
  double kam_t = 0;
  int32_t orbit_count = 0;
};

// One record serves both arithmetics: a double holds any 32-bit integer exactly, so fixed-point
// slots come back unchanged from restore_2d.
template <bool FIXED>
Resume2d capture_2d(const AttractorOrbit& o) {
  Resume2d r;
  if constexpr (FIXED) {
    r.slots[0] = o.x_fixed, r.slots[1] = o.y_fixed, r.slots[2] = o.z_fixed;
    r.kam_t = o.kam_t_fixed;
  } else {
    r.slots[0] = o.x, r.slots[1] = o.y, r.slots[2] = o.z;
    r.kam_t = o.kam_t;
  }
  r.kam_count = o.kam_count;
  r.orbit_count = o.orbit_count;
  return r;
}

template <bool FIXED>
void restore_2d(const Resume2d& r, AttractorOrbit& o) {
  // The slots may come from a file, so they are limited to the 32-bit range; a plain cast of a
  // larger double would be undefined.
  if constexpr (FIXED) {
    o.x_fixed = saturate_to_int32(r.slots[0]);
    o.y_fixed = saturate_to_int32(r.slots[1]);
    o.z_fixed = saturate_to_int32(r.slots[2]);
    o.kam_t_fixed = saturate_to_int32(r.kam_t);
  } else {
    o.x = r.slots[0], o.y = r.slots[1], o.z = r.slots[2];
    o.kam_t = r.kam_t;
  }
  o.kam_count = r.kam_count;
  o.orbit_count = r.orbit_count;
}

template <bool FIXED>
int plot_2d(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  ScanState& ss = wk.scan;
  const int colors = ic.state.num_colors;
  const int x_dots = ic.state.x_dots, y_dots = ic.state.y_dots;
  OrbitSaveFile save((k.orbit_save & 1) != 0);
  ScreenMapping map;
  // The result is not tested because the set-up has already refused corners for which this call
  // fails.
  make_screen_mapping(ic.desc, x_dots, y_dots, map);
  const PlotTarget target{ic, ss, colors, false};
  const int type = ic.desc.fractal_type;
  // These types show how often the orbit visits a pixel: the colour is the hit count read back
  // from the screen, and the cycling colour and the connecting lines play no part.
  const bool density = type == TYPE_ICONS || type == TYPE_LATOOCARFIAN;

  // Loaded before the resume data is looked at, so a plot without usable data begins at the start
  // point and a resumed one overwrites it.
  load_start(ic, o);
  int color = start_color(ic);
  int old_row = -1, old_col = -1;
  int counter = 0;
  o.orbit_count = 0;
  if (ss.resuming && open_resume_data(ss) == RESUME_VERSION) {
    Resume2d r;
    read_resume_data(ss, {{2, &r.counter},
                          {2, &r.color},
                          {2, &r.old_row},
                          {2, &r.old_col},
                          {sizeof r.slots, r.slots},
                          {2, &r.kam_count},
                          {8, &r.kam_t},
                          {4, &r.orbit_count}});
    close_resume_data(ss);
    restore_2d<FIXED>(r, o);
    counter = r.counter, color = r.color, old_row = r.old_row, old_col = r.old_col;
    // Resume data from a file is checked like any outside value.
    if (color < 1 || color >= colors) color = 1;
    // A previous position outside the image is dropped as a pair, since draw_line would otherwise
    // start from it.
    if (old_row < 0 || old_row >= y_dots || old_col < 0 || old_col >= x_dots)
      old_row = old_col = -1;
  }
  const int32_t limit = point_limit(ic);
  while (true) {
    if (o.orbit_count++ > limit) return 0;
    if (poll_stop(ss)) {
      // Takes back the increment just made: this point has not been drawn yet, so the resumed run
      // must meet it again with the same count.
      --o.orbit_count;
      Resume2d r = capture_2d<FIXED>(o);
      r.counter = static_cast<int16_t>(counter), r.color = static_cast<int16_t>(color);
      r.old_row = static_cast<int16_t>(old_row), r.old_col = static_cast<int16_t>(old_col);
      // The fields take 8 + 24 + 2 + 8 + 4 = 46 bytes, within the 100 reserved. If the reservation
      // fails nothing is saved, but the plot still ends as interrupted.
      if (reserve_resume_block(ss, 100, RESUME_VERSION) == 0)
        append_resume_data(ss, {{2, &r.counter},
                                {2, &r.color},
                                {2, &r.old_row},
                                {2, &r.old_col},
                                {sizeof r.slots, r.slots},
                                {2, &r.kam_count},
                                {8, &r.kam_t},
                                {4, &r.orbit_count}});
      return -1;
    }
    // The colour moves on after a thousand points, so the age of a stretch of orbit can be read
    // from its colour.
    if (++counter > 1000) {
      counter = 0;
      color = next_color(color, colors);
    }
    double x, y, z;
    point_of<FIXED>(ic, o, x, y, z);
    const int col = screen_position(map.a * x + map.b * y + map.e);
    const int row = screen_position(map.c * x + map.d * y + map.f);
    if (col >= 0 && col < x_dots && row >= 0 && row < y_dots) {
      if (density) {
        const int hit = ss.screen->read_pixel(col, row) + 1;
        if (hit < colors) ss.plot_pixel(ic, ss, col, row, hit);
      } else if (old_row != -1 && k.connect_points != 0) {
        draw_line(target, old_col, old_row, col, row, color % colors);
      } else {
        ss.plot_pixel(ic, ss, col, row, color % colors);
      }
      old_row = row, old_col = col;
    } else if (far_off(col, row)) {
      // An orbit this far out ends the whole plot, and 0 reports it as finished rather than
      // interrupted. A point just outside only breaks the line, so no segment is drawn across the
      // gap.
      return 0;
    } else {
      old_row = old_col = -1;
    }
    // The step follows the drawing, so the start point itself appears on the image; the 3-D
    // plotter steps first and doesn't show it.
    if (step_projected<FIXED>(ic, wk) != 0) return 0;
    if (save.is_open()) {
      // The formula's x and y: for projection 1 those are the slots x and z.
      point_of<FIXED>(ic, o, x, y, z);
      save.write(x, k.orbit_projection == 1 ? z : y, 0);
    }
  }
}

}  // namespace

int plot_orbit_2d(const ImageCalc& ic, PixelWorker& wk) {
  return plot_2d<false>(ic, wk);
}

int plot_orbit_2d_fixed(const ImageCalc& ic, PixelWorker& wk) {
  return plot_2d<true>(ic, wk);
}

// ---- The 3-D view and plotter ----

namespace {

using Matrix = double[4][4];

void identity(Matrix m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1 : 0;
}

// Replaces m by m times by. The product is gathered in r because m is still being read while it is
// formed. With row vectors the new factor acts after the ones already in m, so calls take effect
// in the order in which they are written.
void multiply(Matrix m, const Matrix by) {
  double r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      r[i][j] = 0;
      for (int k = 0; k < 4; ++k) r[i][j] += m[i][k] * by[k][j];
    }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = r[i][j];
}

// Rotation about one axis (0 x, 1 y, 2 z), for row vectors multiplied from the left.
void rotate(Matrix m, int axis, double radians) {
  Matrix r;
  identity(r);
  const double c = std::cos(radians), s = std::sin(radians);
  // i and j are the two axes that turn into each other. About z they are 0 and 1, and a quarter
  // turn takes (1, 0, 0) to (0, 1, 0).
  const int i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2;
  r[i][i] = c, r[j][j] = c;
  r[i][j] = s, r[j][i] = -s;
  multiply(m, r);
}

void translate(Matrix m, double tx, double ty, double tz) {
  Matrix t;
  identity(t);
  // The shift belongs in the last row because apply adds m[3][j] to the transformed row vector.
  t[3][0] = tx, t[3][1] = ty, t[3][2] = tz;
  multiply(m, t);
}

void apply(const Matrix m, const double in[3], double out[3]) {
  for (int j = 0; j < 3; ++j)
    out[j] = in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j] + m[3][j];
}

constexpr double DEGREES_TO_RADIANS = 0.01745329541779437;

// What one eye's view adds: its shift (before the measured box is centred) and adjustment (on
// the screen), in pixels.
struct EyeView {
  int x_shift = 0, y_shift = 0, x_adjust = 0, y_adjust = 0;
};

// The working state of one 3-D run. min, max, the matrices and perspective are settled while the
// first waste_points points are measured and stay fixed afterwards, so the view holds still during
// the drawing.
struct OrbitView {
  double point[3] = {0, 0, 0};
  double left[3] = {0, 0, 0}, right[3] = {0, 0, 0};
  double max[3] = {0, 0, 0}, min[3] = {0, 0, 0};
  Matrix left_matrix, right_matrix;
  int left_row = -1, left_col = -1, right_row = -1, right_col = -1;
  ScreenMapping map;
  double perspective = 0;
  bool both_eyes = false;
  EyeView left_eye, right_eye;
};

void perspective_divide(const OrbitView& v, double p[3]) {
  // The viewer stands |perspective| before the nearest point (z = 0): farther points shrink.
  if (v.perspective == 0) return;
  // Both terms are zero or negative after the box has been moved to z <= 0. With a perspective of
  // -2, the nearest measured point (z = 0) keeps its size, and one at z = -2 gets the factor -2 /
  // -4 = 0.5. A depth of 0 would divide by zero, so such a point is left as it is.
  const double depth = v.perspective + p[2];
  if (depth == 0) return;
  const double f = v.perspective / depth;
  p[0] *= f, p[1] *= f;
}

void screen_of(const ImageCalc& ic, const OrbitView& v, const double p[3], const EyeView& eye,
               int& row, int& col) {
  col = screen_position(v.map.a * p[0] + v.map.b * p[1] + v.map.e + eye.x_adjust);
  row = screen_position(v.map.c * p[0] + v.map.d * p[1] + v.map.f + eye.y_adjust);
  if (col >= 0 && col < ic.state.x_dots && row >= 0 && row < ic.state.y_dots) return;
  // Both outputs get the same marker: -1 for a point just off the image, -2 for one so far out
  // that draw_eye ends the plot.
  row = col = far_off(col, row) ? -2 : -1;
}

// The view of point number `count`: 0 while the orbit is only measured, 1 with positions.
int orbit_view(const ImageCalc& ic, OrbitView& v, int32_t count) {
  const AttractorConstants& k = ic.attractor;
  const ImageDescription& d = ic.desc;
  if (count == 1) {
    // The extremes start inverted, so the first point measured replaces them. This depends on
    // counting from 1: a run whose first count were higher would use matrices that were not set.
    for (int i = 0; i < 3; ++i) v.min[i] = 100000, v.max[i] = -100000;
    identity(v.left_matrix);
    for (int axis = 0; axis < 3; ++axis)
      rotate(v.left_matrix, axis, k.rotation[axis] * DEGREES_TO_RADIANS);
    std::copy(&v.left_matrix[0][0], &v.left_matrix[0][0] + 16, &v.right_matrix[0][0]);
  }
  apply(v.left_matrix, v.point, v.left);
  if (v.both_eyes) apply(v.right_matrix, v.point, v.right);
  if (count <= k.waste_points) {
    // Measuring the left view is enough, as both matrices are equal until the shifts are added
    // below.
    for (int i = 0; i < 3; ++i) {
      v.min[i] = std::min(v.min[i], v.left[i]);
      v.max[i] = std::max(v.max[i], v.left[i]);
    }
    if (count == k.waste_points) {
      // The measured depth times the viewer distance in percent: a depth of 2 and a distance of
      // 100 give -2. A flat orbit gives 0, which perspective_divide takes as no perspective.
      v.perspective = (v.min[2] - v.max[2]) * k.viewer_distance * 0.01;
      const double cx = -(v.min[0] + v.max[0]) / 2, cy = -(v.min[1] + v.max[1]) / 2;
      const double width = d.xmax - d.xmin, height = d.ymax - d.ymin;
      // Moves the middle of the measured box to x = y = 0 and its nearest point to z = 0. The eye
      // shifts are in pixels; width / x_dots turns them into image units, so with a width of 4 on
      // 640 dots a shift of 16 is 0.1.
      translate(v.left_matrix, cx + width * v.left_eye.x_shift / ic.state.x_dots,
                cy + height * v.left_eye.y_shift / ic.state.y_dots, -v.max[2]);
      translate(v.right_matrix, cx + width * v.right_eye.x_shift / ic.state.x_dots,
                cy + height * v.right_eye.y_shift / ic.state.y_dots, -v.max[2]);
    }
    return 0;
  }
  if (k.viewer_distance != 0) {
    perspective_divide(v, v.left);
    if (v.both_eyes) perspective_divide(v, v.right);
  }
  screen_of(ic, v, v.left, v.left_eye, v.left_row, v.left_col);
  if (v.both_eyes) screen_of(ic, v, v.right, v.right_eye, v.right_row, v.right_col);
  return 1;
}

// Draws the point of one eye; false when it lies far off (the plotter ends).
bool draw_eye(const PlotTarget& target, const AttractorConstants& k, int row, int col, int& old_row,
              int& old_col, int color) {
  // Only a visible point updates the old position. After points just off the image the next
  // visible one is therefore joined to the last visible one, unlike in the 2-D plotter, which
  // breaks the line there.
  if (col >= 0) {
    if (old_row != -1 && k.connect_points != 0)
      draw_line(target, old_col, old_row, col, row, color);
    else
      target.plot(col, row, color);
    old_row = row, old_col = col;
    return true;
  }
  return col != -2;
}

template <bool FIXED>
int plot_3d_once(const ImageCalc& ic, PixelWorker& wk, const EyeView& left, const EyeView& right,
                 bool both_eyes) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  ScanState& ss = wk.scan;
  const int colors = ic.state.num_colors;
  OrbitView v;
  v.both_eyes = both_eyes;
  v.left_eye = left, v.right_eye = right;
  make_screen_mapping(ic.desc, ic.state.x_dots, ic.state.y_dots, v.map);
  const PlotTarget target{ic, ss, colors, false};
  // Each eye keeps its own last position, otherwise lines would run from one eye's picture to the
  // other's.
  int old_row[2] = {-1, -1}, old_col[2] = {-1, -1};
  // With two colours 2 % 2 would give 0, so those images start at 1.
  int color = colors == 2 ? 1 : 2;
  int counter = 0;
  load_start(ic, o);
  OrbitSaveFile save((k.orbit_save & 1) != 0);
  const int32_t limit = point_limit(ic);
  o.orbit_count = 0;
  while (true) {
    if (o.orbit_count++ > limit) return 0;
    if (poll_stop(ss)) return -1;
    if (++counter > 1000) {
      counter = 0;
      color = next_color(color, colors);
    }
    if (ic.hooks.orbit_step(ic, wk) != 0) return 0;
    point_of<FIXED>(ic, o, v.point[0], v.point[1], v.point[2]);
    save.write(v.point[0], v.point[1], v.point[2]);
    // While the view is still being measured nothing is drawn, but the points have already gone to
    // the save file.
    if (orbit_view(ic, v, o.orbit_count) == 0) continue;
    if (!draw_eye(target, k, v.left_row, v.left_col, old_row[0], old_col[0], color % colors))
      return 0;
    if (both_eyes &&
        !draw_eye(target, k, v.right_row, v.right_col, old_row[1], old_col[1], color % colors))
      return 0;
  }
}

// The eyes' views: the image's shifts and adjustments, the eyes apart by the separation.
EyeView eye_view(const AttractorConstants& k, int side) {
  EyeView e{k.x_shift, k.y_shift, k.x_adjust, k.y_adjust};
  // Half the separation goes to each side: 6 moves the left eye by -3 and the right one by +3, and
  // side 0 leaves the image's own shift alone.
  e.x_shift += side * k.eye_separation / 2;
  return e;
}

// Runs the 3-D plotter once, or once per eye.
template <bool FIXED>
int stereo_run(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  const int mode = k.stereo;
  // Modes 1 and 2 draw both eyes in one run, modes 3 and 4 run the plotter once per eye, and any
  // other value draws a single view.
  if (mode <= 0 || mode > 4) {
    const EyeView none = eye_view(k, 0);
    return plot_3d_once<FIXED>(ic, wk, none, none, false);
  }
  const EyeView left = eye_view(k, -1), right = eye_view(k, 1);
  if (mode == 1 || mode == 2) return plot_3d_once<FIXED>(ic, wk, left, right, true);
  // With both_eyes false only the left slot of the view is drawn, so a single-eye run passes its
  // eye there. Each run restarts the orbit from the start point, which makes both pictures show
  // the same points.
  int result = plot_3d_once<FIXED>(ic, wk, left, left, false);
  // A stopped first run ends here, so the second eye is not begun after an interruption.
  if (result != 0) return result;
  if (mode == 3) {
    if (k.batch) {
      stop_message(STOPMSG_INFO, "First (Left Eye) image is complete");
    } else {
      stop_message(STOPMSG_INFO,
                   "First image (left eye) is ready.  Hit any key to see it,\n"
                   "then hit <s> to save, hit any other key to create second image.");
      // Wipes the left eye's picture so that the right one is not drawn on top of it.
      wk.scan.screen->clear(0);
    }
  }
  result = plot_3d_once<FIXED>(ic, wk, right, right, false);
  if (mode == 3 && !k.batch && result == 0)
    stop_message(STOPMSG_INFO, "Second image (right eye) is ready");
  return result;
}

}  // namespace

int plot_orbit_3d(const ImageCalc& ic, PixelWorker& wk) {
  return stereo_run<false>(ic, wk);
}

int plot_orbit_3d_fixed(const ImageCalc& ic, PixelWorker& wk) {
  return stereo_run<true>(ic, wk);
}

// ---- The dynamic-system plotter ----

namespace {

// The point count of the current orbit is -1 between orbits.
struct ResumeDynamic {
  int32_t count = -1;
  int16_t color = 0, old_row = -1, old_col = -1;
  double x = 0, y = 0;
  int16_t grid_col = -1, grid_row = 0;
};

void save_dynamic(ScanState& ss, ResumeDynamic& r) {
  // The fields take 30 of the 100 reserved bytes. Their order and sizes must match the read list
  // in plot_dynamic.
  if (reserve_resume_block(ss, 100, RESUME_VERSION) != 0) return;
  append_resume_data(ss, {{4, &r.count},
                          {2, &r.color},
                          {2, &r.old_row},
                          {2, &r.old_col},
                          {8, &r.x},
                          {8, &r.y},
                          {2, &r.grid_col},
                          {2, &r.grid_row}});
}

}  // namespace

int plot_dynamic(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  const ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  AttractorOrbit& o = wk.attractor;
  ScanState& ss = wk.scan;
  const int colors = s.num_colors;
  OrbitSaveFile save((k.orbit_save & 1) != 0);
  ScreenMapping map;
  make_screen_mapping(d, s.x_dots, s.y_dots, map);
  // With this outside option the target counts hits per pixel instead of drawing the orbit's
  // colour.
  const PlotTarget target{ic, ss, colors, d.outside == OUTSIDE_SUMM};
  const bool cloud = d.fractal_type == TYPE_MANDELCLOUD;
  const int32_t grid = static_cast<int32_t>(k.grid_size);

  ResumeDynamic r;
  r.color = static_cast<int16_t>(start_color(ic));
  bool in_orbit = false;  // resumed in the middle of an orbit
  if (ss.resuming && open_resume_data(ss) == RESUME_VERSION) {
    read_resume_data(ss, {{4, &r.count},
                          {2, &r.color},
                          {2, &r.old_row},
                          {2, &r.old_col},
                          {8, &r.x},
                          {8, &r.y},
                          {2, &r.grid_col},
                          {2, &r.grid_row}});
    close_resume_data(ss);
    // Resume data from a file is checked like any outside value: a grid position outside the
    // grid starts the image afresh.
    if (r.color < 1 || r.color >= colors) r.color = 1;
    if (r.old_row < 0 || r.old_row >= s.y_dots || r.old_col < 0 || r.old_col >= s.x_dots)
      r.old_row = r.old_col = -1;
    if (r.grid_col < -1 || r.grid_col >= grid || r.grid_row < 0 || r.grid_row > grid ||
        r.count >= d.max_iter) {
      // Column -1 is the state before the first grid point: the loop raises it to 0 before use.
      r.grid_col = -1, r.grid_row = 0, r.count = -1;
    }
    // A count of -1 was saved between orbits, so the loop moves on to the next grid point; a count
    // of 0 or more continues the saved orbit from its stored x and y.
    in_orbit = r.grid_col >= 0 && r.count >= 0;
  }
  int color = r.color;
  int old_row = r.old_row, old_col = r.old_col;
  int32_t count = r.count;
  int gx = r.grid_col, gy = r.grid_row;
  o.x = r.x, o.y = r.y;
  auto stop = [&] {
    r = {count,
         static_cast<int16_t>(color),
         static_cast<int16_t>(old_row),
         static_cast<int16_t>(old_col),
         o.x,
         o.y,
         static_cast<int16_t>(gx),
         static_cast<int16_t>(gy)};
    save_dynamic(ss, r);
    return -1;
  };
  while (true) {
    if (!in_orbit) {
      // The stop is checked before the grid position advances, so the saved position is that of
      // the last orbit begun and a resumed run goes on with the one after it.
      if (poll_stop(ss)) {
        count = -1;
        return stop();
      }
      if (++gx >= grid) gx = 0, ++gy;
      if (gy > grid) return -1;
      // The 0.5 puts the start in the middle of its grid cell: with a grid of 50 and a dx_size of
      // 639, column 0 starts at 0.5 / 50 * 639 = 6.39 pixels from the left.
      const double u = (gx + 0.5) / k.grid_size * s.dx_size;
      const double v = (gy + 0.5) / k.grid_size * s.dy_size;
      o.x = static_cast<double>(d.xmin + u * s.del_xx + v * s.del_xx2);
      o.y = static_cast<double>(d.ymax - v * s.del_yy - u * s.del_yy2);
      if (cloud) o.cloud_c = {o.x, o.y};
      // Forgetting the last position keeps a line from joining the end of one orbit to the start
      // of the next.
      old_row = old_col = -1;
      color = next_color(color, colors);
      count = 0;
      if (d.max_iter <= 0) continue;
    } else if (cloud) {
      // The constant of a resumed mandelcloud orbit is its grid start point.
      const double u = (gx + 0.5) / k.grid_size * s.dx_size;
      const double v = (gy + 0.5) / k.grid_size * s.dy_size;
      o.cloud_c = {static_cast<double>(d.xmin + u * s.del_xx + v * s.del_xx2),
                   static_cast<double>(d.ymax - v * s.del_yy - u * s.del_yy2)};
    }
    in_orbit = false;
    while (true) {
      // Looks at the stop flag at count 0 and then every 2048 points, which keeps the check cheap.
      // It comes before the drawing, so the point saved by stop() is drawn by the resumed run.
      if (count % 2048 == 0 && poll_stop(ss)) return stop();
      const int col = screen_position(map.a * o.x + map.b * o.y + map.e);
      const int row = screen_position(map.c * o.x + map.d * o.y + map.f);
      if (col >= 0 && col < s.x_dots && row >= 0 && row < s.y_dots) {
        // The first orbit_delay points are followed but not drawn, and a mandelcloud orbit also
        // leaves out its start point. Their positions are still remembered, so the first line can
        // begin at a hidden point.
        if (count >= k.orbit_delay && !(cloud && count == 0)) {
          if (old_row != -1 && k.connect_points != 0)
            draw_line(target, old_col, old_row, col, row, color % colors);
          else
            target.plot(col, row, color % colors);
        }
        old_row = row, old_col = col;
      } else if (far_off(col, row)) {
        // A point this far out ends the whole image, while a step that reports an end below only
        // closes this orbit and the next grid point follows.
        return 0;
      } else {
        old_row = old_col = -1;
      }
      if (ic.hooks.orbit_step(ic, wk) != 0) break;
      save.write(o.x, o.y, 0);
      if (++count >= d.max_iter) break;
    }
  }
}

}  // namespace attractor
}  // namespace kal
