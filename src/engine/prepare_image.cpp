// Derivation of the per-image state: arithmetic, escape limit, fixed-point scale, coordinate
// tables and the precision checks.
#include "core/image_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bignum/arb_precision.h"
#include "core/image_calc.h"
#include "core/messages.h"
#include "core/orbit_state.h"
#include "engine/calc.h"
#include "types/fractal_types.h"
#include "types/type_access.h"

namespace kal {

namespace {

// Debug values that change the derivation.
constexpr int DEBUG_FORCE_ARBITRARY = 3200;
constexpr int DEBUG_NO_RATIO_TEST = 3400;
constexpr int DEBUG_NO_GRID = 3800;
constexpr int DEBUG_NO_29_BITS = 1234;

// Safety net for the precision loop: each round widens the image or changes arithmetic, so
// it settles in a few rounds; the limit only guards against a region that never fits.
constexpr int MAX_PRECISION_ROUNDS = 64;

int debug_value() {
  return run_settings.debug_flag;
}

bool is_fixed_row(const FractalTypeSpec& row) {
  return row.fixed_point != 0;
}

bool has_twin(const FractalTypeSpec& row) {
  return row.arith_twin >= 0;
}

const FractalTypeSpec& current_row(ImageCalc& ic) {
  return engine_type(ic.desc.fractal_type);
}

double tolerance(ImageCalc& ic) {
  return ic.state.integer_math != 0 ? ic.desc.math_tolerance[0] : ic.desc.math_tolerance[1];
}

// True when actual / expected is close enough to 1 for the image to be drawn as described.
bool ratio_good(ImageCalc& ic, double actual, double expected) {
  double tol = tolerance(ic);
  if (tol <= 0) return false;
  if (tol >= 1 || expected == 0 || debug_value() == DEBUG_NO_RATIO_TEST) return true;
  double ratio = actual / expected;
  return ratio >= 1 - tol && ratio <= 1 + tol;
}

size_t middle_index(int size) {
  int m = (size & ~1) / 2 - 1;
  return static_cast<size_t>(std::max(m, 0));
}

int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

double divisor(double size) {
  return size > 0 ? size : 1.0;
}

void compute_steps(ImageCalc& ic) {
  ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  s.del_xx = (static_cast<long double>(d.xmax) - d.x3rd) / divisor(s.dx_size);
  s.del_yy = (static_cast<long double>(d.ymax) - d.y3rd) / divisor(s.dy_size);
  s.del_xx2 = (static_cast<long double>(d.x3rd) - d.xmin) / divisor(s.dy_size);
  s.del_yy2 = (static_cast<long double>(d.y3rd) - d.ymin) / divisor(s.dx_size);
}

// Each entry from index x step, not by accumulation, so that rounding does not build up.
void fill_double_tables(ImageCalc& ic) {
  ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  s.dx0.assign(static_cast<size_t>(s.x_dots), 0.0);
  s.dy1.assign(static_cast<size_t>(s.x_dots), 0.0);
  s.dy0.assign(static_cast<size_t>(s.y_dots), 0.0);
  s.dx1.assign(static_cast<size_t>(s.y_dots), 0.0);
  for (int i = 0; i < s.x_dots; ++i) {
    s.dx0[static_cast<size_t>(i)] = static_cast<double>(d.xmin + i * s.del_xx);
    s.dy1[static_cast<size_t>(i)] = static_cast<double>(-(i * s.del_yy2));
  }
  for (int j = 0; j < s.y_dots; ++j) {
    s.dy0[static_cast<size_t>(j)] = static_cast<double>(d.ymax - j * s.del_yy);
    s.dx1[static_cast<size_t>(j)] = static_cast<double>(j * s.del_xx2);
  }
}

void fill_fixed_tables(ImageCalc& ic) {
  ImageState& s = ic.state;
  size_t nx = static_cast<size_t>(s.x_dots), ny = static_cast<size_t>(s.y_dots);
  s.lx0.assign(nx, 0);
  s.ly1.assign(nx, 0);
  s.ly0.assign(ny, 0);
  s.lx1.assign(ny, 0);
  if (nx == 0 || ny == 0) return;
  s.lx0[0] = s.xmin_fixed;
  s.ly0[0] = s.ymax_fixed;
  for (size_t i = 1; i < nx; ++i) {
    s.lx0[i] = wrap_add(s.lx0[i - 1], s.ldel_xx);
    s.ly1[i] = wrap_sub(s.ly1[i - 1], s.ldel_yy2);
  }
  for (size_t j = 1; j < ny; ++j) {
    s.ly0[j] = wrap_sub(s.ly0[j - 1], s.ldel_yy);
    s.lx1[j] = wrap_add(s.lx1[j - 1], s.ldel_xx2);
  }
}

void make_fixed_copies(ImageCalc& ic) {
  ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  s.param_fixed[0] = to_fixed(d.params[0], ic.fixed);
  s.param_fixed[1] = to_fixed(d.params[1], ic.fixed);
  s.xmin_fixed = to_fixed(d.xmin, ic.fixed);
  s.xmax_fixed = to_fixed(d.xmax, ic.fixed);
  s.ymin_fixed = to_fixed(d.ymin, ic.fixed);
  s.ymax_fixed = to_fixed(d.ymax, ic.fixed);
  s.x3rd_fixed = to_fixed(d.x3rd, ic.fixed);
  s.y3rd_fixed = to_fixed(d.y3rd, ic.fixed);
  s.ldel_xx = to_fixed(static_cast<double>(s.del_xx), ic.fixed);
  s.ldel_yy = to_fixed(static_cast<double>(s.del_yy), ic.fixed);
  s.ldel_xx2 = to_fixed(static_cast<double>(s.del_xx2), ic.fixed);
  s.ldel_yy2 = to_fixed(static_cast<double>(s.del_yy2), ic.fixed);
}

// Fills the fixed-point tables and checks that they reach the corners; on success the
// corners of the description become those of the grid. False: beyond fixed-point precision.
bool fixed_grid_fits(ImageCalc& ic) {
  ImageState& s = ic.state;
  ImageDescription& d = ic.desc;
  const FixedPointState& fp = ic.fixed;
  if ((s.ldel_xx == 0 && s.del_xx != 0) || (s.ldel_yy == 0 && s.del_yy != 0) ||
      (s.ldel_xx2 == 0 && s.del_xx2 != 0) || (s.ldel_yy2 == 0 && s.del_yy2 != 0))
    return false;
  fill_fixed_tables(ic);
  size_t last_x = static_cast<size_t>(s.x_dots - 1), last_y = static_cast<size_t>(s.y_dots - 1);
  auto as_double = [](int64_t v) { return static_cast<double>(v); };
  if (!ratio_good(ic, as_double(int64_t{s.lx0[last_x]} - s.xmin_fixed),
                  as_double(int64_t{s.xmax_fixed} - s.x3rd_fixed)) ||
      !ratio_good(ic, as_double(int64_t{s.ly0[last_y]} - s.ymax_fixed),
                  as_double(int64_t{s.y3rd_fixed} - s.ymax_fixed)) ||
      !ratio_good(ic, as_double(s.lx1[middle_index(s.y_dots)]),
                  as_double(int64_t{s.x3rd_fixed} - s.xmin_fixed) * 0.5) ||
      !ratio_good(ic, as_double(s.ly1[middle_index(s.x_dots)]),
                  as_double(int64_t{s.ymin_fixed} - s.y3rd_fixed) * 0.5))
    return false;
  s.xmax_fixed = wrap_add(s.lx1[last_y], s.lx0[last_x]);
  s.ymin_fixed = wrap_add(s.ly1[last_x], s.ly0[last_y]);
  s.x3rd_fixed = wrap_add(s.lx1[last_y], s.xmin_fixed);
  s.y3rd_fixed = s.ly0[last_y];
  d.xmin = fixed_to_double(s.xmin_fixed, fp);
  d.xmax = fixed_to_double(s.xmax_fixed, fp);
  d.ymin = fixed_to_double(s.ymin_fixed, fp);
  d.ymax = fixed_to_double(s.ymax_fixed, fp);
  d.x3rd = fixed_to_double(s.x3rd_fixed, fp);
  d.y3rd = fixed_to_double(s.y3rd_fixed, fp);
  return true;
}

// Walks the steps by repeated addition, as the pixel loops of some types do, and checks that
// the walked spans still match the corners; false when double precision is exhausted.
bool float_steps_fit(ImageCalc& ic) {
  const ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  double x = d.xmin, x2 = 0, y = d.ymax, y2 = 0;
  double sxx = static_cast<double>(s.del_xx), syy2 = static_cast<double>(s.del_yy2);
  double syy = static_cast<double>(s.del_yy), sxx2 = static_cast<double>(s.del_xx2);
  for (int i = 1; i < s.x_dots; ++i) {
    x += sxx;
    y2 += syy2;
  }
  for (int j = 1; j < s.y_dots; ++j) {
    y -= syy;
    x2 += sxx2;
  }
  // For each axis the larger of its two spans decides.
  double span_x = x - d.xmin, expect_x = d.xmax - d.x3rd;
  if (std::fabs(x2) > std::fabs(span_x)) span_x = x2, expect_x = d.x3rd - d.xmin;
  double span_y = d.ymax - y, expect_y = d.ymax - d.y3rd;
  if (std::fabs(y2) > std::fabs(span_y)) span_y = y2, expect_y = d.y3rd - d.ymin;
  return ratio_good(ic, span_x, expect_x) && ratio_good(ic, span_y, expect_y);
}

void restore_corners_from_tables(ImageCalc& ic) {
  const ImageState& s = ic.state;
  ImageDescription& d = ic.desc;
  d.xmax = static_cast<double>(d.xmin + s.dx_size * s.del_xx + s.dy_size * s.del_xx2);
  d.ymin = static_cast<double>(d.ymax - s.dy_size * s.del_yy - s.dx_size * s.del_yy2);
  d.x3rd = static_cast<double>(d.xmin + s.dy_size * s.del_xx2);
  d.y3rd = static_cast<double>(d.ymax - s.dy_size * s.del_yy);
}

// The coefficients that take a plane point back to its pixel: column = (x - xmin) * plot_mx1 -
// (y - ymax) * plot_mx2 and row = (y - ymax) * plot_my1 - (x - xmin) * plot_my2, the
// inverse of the pixel-to-plane mapping, skewed and rotated regions included.
void compute_inverse_mapping(ImageCalc& ic) {
  ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  double dxx2 = static_cast<double>(s.del_xx2), dyy2 = static_cast<double>(s.del_yy2);
  double t = -dyy2 * s.dy_size * s.dx_size * dxx2 - (d.y3rd - d.ymax) * (d.xmax - d.x3rd);
  if (t == 0) return;
  s.plot_mx1 = (d.ymax - d.y3rd) * s.dx_size / t;
  s.plot_mx2 = -dxx2 * s.dx_size * s.dy_size / t;
  s.plot_my1 = (d.x3rd - d.xmax) * s.dy_size / t;
  s.plot_my2 = dyy2 * s.dy_size * s.dx_size / t;
}

// The scan, periodicity, distance-estimator, biomorph and potential settings in force.
void copy_active_settings(ImageCalc& ic) {
  ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  s.scan_mode_active = d.scan_mode;
  s.periodicity_active = d.periodicity;
  s.dist_est_active = d.dist_est;
  s.biomorph_active = d.biomorph;
  s.potential_active = d.pot_params[0] != 0 && s.num_colors >= 64 &&
                       is_escape_time_routine(current_row(ic).pixel_routine);
  if (s.potential_active) s.dist_est_active = 0;
  if (s.dist_est_active != 0) s.use_float = true;
}

// The julibrot's orbit type follows the arithmetic of the julibrot row; an orbit type without
// a twin in that arithmetic moves the julibrot to its other row instead.
void select_julibrot_orbit_row(ImageDescription& d) {
  if (d.fractal_type != TYPE_JULIBROT && d.fractal_type != TYPE_JULIBROT_FP) return;
  if (!valid_type(d.julibrot_orbit_type)) return;
  const FractalTypeSpec& inner = engine_type(d.julibrot_orbit_type);
  const bool fixed = is_fixed_row(engine_type(d.fractal_type));
  if (is_fixed_row(inner) == fixed) return;
  if (has_twin(inner))
    d.julibrot_orbit_type = inner.arith_twin;
  else
    d.fractal_type = fixed ? TYPE_JULIBROT_FP : TYPE_JULIBROT;
}

void select_type_row(ImageCalc& ic) {
  ImageState& s = ic.state;
  const FractalTypeSpec& row = current_row(ic);
  bool wants_twin = s.use_float ? is_fixed_row(row) : !is_fixed_row(row);
  if (wants_twin && has_twin(row)) ic.desc.fractal_type = row.arith_twin;
  select_julibrot_orbit_row(ic.desc);
  s.integer_math = current_row(ic).fixed_point;
}

void choose_escape_limit(ImageCalc& ic) {
  ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  if (s.potential_active && d.pot_params[2] != 0)
    s.escape_limit = d.pot_params[2];
  else if (d.bailout != 0)
    s.escape_limit = d.bailout;
  else if (s.biomorph_active != -1)
    s.escape_limit = 100.0;
  else
    s.escape_limit = current_row(ic).default_bailout;
  if (s.integer_math != 0) s.escape_limit = std::min(s.escape_limit, 127.0);
}

void order_corners_if_unrotatable(ImageCalc& ic) {
  if ((current_row(ic).flags & FLAG_NO_ROTATE) == 0) return;
  ImageDescription& d = ic.desc;
  if (d.xmin > d.xmax) std::swap(d.xmin, d.xmax);
  if (d.ymin > d.ymax) std::swap(d.ymin, d.ymax);
  d.x3rd = d.xmin;
  d.y3rd = d.ymin;
}

bool qualifies_for_29_bits(ImageCalc& ic) {
  const ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  int t = d.fractal_type;
  if (!type_named(t, "mandel") && !type_named(t, "julia")) return false;
  return !s.potential_active && d.params[0] > -2 && d.params[0] < 2 && d.params[1] > -2 &&
         d.params[1] < 2 && d.invert == 0 && s.biomorph_active == -1 && s.escape_limit <= 4 &&
         !(d.outside <= OUTSIDE_REAL && d.outside >= OUTSIDE_ATAN) &&
         debug_value() != DEBUG_NO_29_BITS && d.proximity <= 2.0 && d.bailout_test == BAILOUT_MOD;
}

void choose_fixed_shift(ImageCalc& ic) {
  const FractalTypeSpec& row = current_row(ic);
  int shift = 24;
  if (row.fixed_point > 1) {
    shift = row.fixed_point;
  } else if (row.fixed_point == 0) {
    if (!has_twin(row))
      shift = 16;
    else if (engine_type(row.arith_twin).fixed_point > 1)
      shift = engine_type(row.arith_twin).fixed_point;
  }
  if (qualifies_for_29_bits(ic)) shift = 29;
  set_fixed_point_constants(ic.fixed, static_cast<int16_t>(shift));
}

// Step 2: whether the image is computed in arbitrary precision. A type that has no form in it
// moves to its twin when that has one; the mode stays on while the view needs more than 16
// digits, and debug value 3200 forces it on for the types that have it.
void choose_arbitrary_precision(ImageCalc& ic) {
  ImageState& s = ic.state;
  ImageDescription& d = ic.desc;
  s.bf_math = false;
  const bool forced = debug_value() == DEBUG_FORCE_ARBITRARY;
  if (d.arb_precision == 0 && !forced) return;
  const FractalTypeSpec& row = current_row(ic);
  if (engine_arb_override(d.fractal_type) == nullptr && has_twin(row) &&
      engine_arb_override(row.arith_twin) != nullptr)
    d.fractal_type = row.arith_twin;
  if (engine_arb_override(d.fractal_type) == nullptr) {
    if (d.arb_precision != 0) {
      bf_corners_to_doubles(d);
      leave_arbitrary_precision(d);
    }
    return;
  }
  if (d.arb_precision == 0 || !arb_view_valid(d.arb_view))
    enter_arbitrary_precision(d, s.x_dots, s.y_dots);
  const int digits = digits_needed_bf(d, s.x_dots, s.y_dots, 1);
  if ((digits > 16 || forced) && d.math_tolerance[1] < 1) {
    set_arb_precision_digits(d, digits);
    bf_corners_to_doubles(d);
    s.bf_math = true;
    return;
  }
  bf_corners_to_doubles(d);
  leave_arbitrary_precision(d);
}

}  // namespace

void adjust_corners_to_limits(ImageCalc& ic, double expansion) {
  ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  double limit = 32767.99;
  if (s.integer_math != 0) {
    if (d.image_release > 1940) limit = 1023.99;
    if (ic.fixed.fixed_shift >= 24) limit = 31.99;
    if (ic.fixed.fixed_shift >= 29) limit = 3.99;
  }
  // A zero width or height is opened by the smallest step that changes the value.
  auto widen = [](double& low, double& high) {
    if (low != high) return;
    double centre = low;
    double moved = high * 1.0000000000000004;
    high = moved != centre ? moved : std::nextafter(centre, HUGE_VAL);
    low = 2 * centre - high;
    if (low == high) low = std::nextafter(centre, -HUGE_VAL);
  };
  widen(d.xmin, d.xmax);
  widen(d.ymin, d.ymax);
  double cx = (d.xmin + d.xmax) / 2, cy = (d.ymin + d.ymax) / 2;
  // Top-left, bottom-right, bottom-left and the implied top-right corner.
  double x[4] = {d.xmin, d.xmax, d.x3rd, d.xmax - d.x3rd + d.xmin};
  double y[4] = {d.ymax, d.ymin, d.y3rd, d.ymax - d.y3rd + d.ymin};
  auto scale = [&](double f) {
    for (int i = 0; i < 4; ++i) {
      x[i] = cx + (x[i] - cx) * f;
      y[i] = cy + (y[i] - cy) * f;
    }
  };
  if (expansion != 1.0) scale(expansion);
  double side = std::max(*std::max_element(x, x + 4) - *std::min_element(x, x + 4),
                         *std::max_element(y, y + 4) - *std::min_element(y, y + 4));
  if (side > 0 && 2 * limit / side < 1) scale(2 * limit / side);
  auto shift_into_range = [limit](double* v) {
    double excess = 0;
    for (int i = 0; i < 4; ++i) {
      if (v[i] > limit && v[i] - limit > std::fabs(excess)) excess = v[i] - limit;
      if (v[i] < -limit && -limit - v[i] > std::fabs(excess)) excess = v[i] + limit;
    }
    for (int i = 0; i < 4; ++i) v[i] -= excess;
  };
  shift_into_range(x);
  shift_into_range(y);
  d.xmin = x[0], d.ymax = y[0];
  d.xmax = x[1], d.ymin = y[1];
  d.x3rd = x[2], d.y3rd = y[2];
}

void prepare_image(ImageCalc& ic, ScanState& ss) {
  ImageState& s = ic.state;
  ImageDescription& d = ic.desc;

  // 1. Coordinate tables or per-pixel coordinates.
  s.dx_size = s.x_dots - 1;
  s.dy_size = s.y_dots - 1;
  s.use_grid =
      s.x_dots <= MAX_ROW_PIXELS && s.y_dots <= MAX_ROW_PIXELS && debug_value() != DEBUG_NO_GRID;

  // 2. Arbitrary precision: kept while the view needs more digits than a double holds.
  choose_arbitrary_precision(ic);

  // 3. Floating point decided; a resumed image keeps the arithmetic it started with.
  s.use_float = s.bf_math || d.float_flag != 0;
  const FractalTypeSpec& row = current_row(ic);
  if (ss.calc_state == CALC_RESUMABLE) s.use_float = !is_fixed_row(row);
  if (!is_fixed_row(row) && (!has_twin(row) || !is_fixed_row(engine_type(row.arith_twin))))
    s.use_float = true;

  // 4. The simultaneous-orbit scan is kept only for the Mandelbrot types.
  if (d.scan_mode == 's') {
    if (type_named(d.fractal_type, "mandel") || type_named(d.fractal_type, "*mandel"))
      s.use_float = true;
    else
      d.scan_mode = '1';
  }

  int float_failures = 0;
  bool widened = false;
  for (int round = 0;; ++round) {
    copy_active_settings(ic);           // 5
    select_type_row(ic);                // 6
    choose_escape_limit(ic);            // 7
    order_corners_if_unrotatable(ic);   // 8
    choose_fixed_shift(ic);             // 9
    adjust_corners_to_limits(ic, 1.0);  // 10
    compute_steps(ic);
    fill_double_tables(ic);
    bool fixed_types = s.integer_math != 0;
    if (!type_named(d.fractal_type, "cellular") && !type_named(d.fractal_type, "ant"))
      make_fixed_copies(ic);  // 11
    bool fits = true;
    if (fixed_types) {  // 12
      if (!type_named(d.fractal_type, "plasma") && !s.bf_math && d.invert == 0)
        fits = fixed_grid_fits(ic);
      else
        fill_fixed_tables(ic);
    } else if (!s.bf_math) {  // 13
      if (!float_steps_fit(ic)) {
        if (engine_arb_override(d.fractal_type) != nullptr) {
          // Too deep for doubles: this type goes on in arbitrary precision.
          enter_arbitrary_precision(d, s.x_dots, s.y_dots);
          s.bf_math = true;
          s.use_float = true;
          if (round < MAX_PRECISION_ROUNDS) continue;
        }
        ++float_failures;
        if (float_failures >= 2) {
          stop_message(0,
                       "precision-detection error: the view is too small for double precision "
                       "and this type has no arbitrary-precision form; it is drawn as far as "
                       "doubles resolve it");
        } else {
          fits = false;
        }
      }
    }
    if (!fits && round < MAX_PRECISION_ROUNDS) {  // 14
      const FractalTypeSpec& r = current_row(ic);
      if (fixed_types && has_twin(r)) {
        s.use_float = true;
      } else {
        adjust_corners_to_limits(ic, 2.0);
        widened = true;
      }
      if (ss.calc_state == CALC_RESUMABLE) ss.calc_state = CALC_PARAMS_CHANGED;
      continue;
    }
    if (!fixed_types) {  // 15
      fill_double_tables(ic);
      restore_corners_from_tables(ic);
    }
    break;
  }

  // 16. The pixel size.
  s.min_delta = static_cast<double>(std::min(std::max(std::fabs(s.del_xx), std::fabs(s.del_xx2)),
                                             std::max(std::fabs(s.del_yy), std::fabs(s.del_yy2))));
  s.min_delta_fixed = to_fixed(s.min_delta, ic.fixed);
  // 17. Plane back to pixels, for the orbit display.
  compute_inverse_mapping(ic);
  // 18. Outside arbitrary precision the view's numbers are released.
  if (!s.bf_math) {
    if (d.arb_precision != 0 || !d.arb_view.empty()) leave_arbitrary_precision(d);
    ic.arb.reset();
  }
  if (widened && float_failures < 2) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "The view was too small for double precision, and this type has no "
                  "arbitrary-precision form: it was widened to %.6g x %.6g to be drawn",
                  std::fabs(d.xmax - d.xmin), std::fabs(d.ymax - d.ymin));
    stop_message(STOPMSG_INFO | STOPMSG_NO_STACK, text);
  }
}

void prepare_image() {
  prepare_image(program_calc(), scan_state);
}

void adjust_corners_to_limits(double expansion) {
  adjust_corners_to_limits(program_calc(), expansion);
}

}  // namespace kal
