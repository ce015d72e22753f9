// The frothy basin: each point is coloured by the attractor its orbit falls into under the map
// z -> z^2 - (1 + ia) conj(z), recognised when the orbit lands on one of three lines through
// the attractors, and shaded by how fast it was captured.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "generators/dynamics.h"
#include "types/escape_time.h"
#include "types/fractal_types.h"
#include "types/type_access.h"

namespace kal {

namespace {

// Iterates the map for a pixel until the orbit escapes, reaches the iteration limit or lands on an
// attractor, then turns attractor number and iteration count into a colour. The constants function
// derives thresholds from the parameters; the orbit loop, in floating or fixed point, applies the
// map and tests each new point against them. The setup normalises the parameters and raises the
// escape limit before drawing. Separate start and step hooks run the same map for the orbit
// display, without the capture test.
constexpr double A_LIMIT = 1.028713768218725;
constexpr double SQRT3 = 1.7320508075688772935;
constexpr double CLOSE = 1e-6;
constexpr int32_t CLOSE_FIXED = 268;        // 1e-6 with 28 fraction bits
constexpr int32_t SQRT3_FIXED = 464943848;  // the square root of 3 with 28 fraction bits
constexpr double FIXED_ONE_28 = 268435456.0;
constexpr int16_t R_FIXED_CONSTANTS = 1821;  // images up to this release: the constants below
constexpr double MIN_ESCAPE_LIMIT = 7.0;

// The map's constants and the thresholds on the three lines, in both forms.
struct FrothConstants {
  // When set, one counted iteration applies the map twice, which separates attractors that a
  // single application visits in turn.
  bool repeat_mapping = false;
  bool alt_color = false;
  int attractors = 3;
  int shades = 1;
  double a = 0, half_a = 0;
  // On each line, entries 0 and 1 are the ends of the whole attracting stretch, and 2 and 3 the
  // inner ends of its two bands.
  double top[4] = {}, left[4] = {}, right[4] = {};
  int32_t a_fixed = 0, half_a_fixed = 0;
  int32_t top_fixed[4] = {}, left_fixed[4] = {}, right_fixed[4] = {};
};

int32_t to_28_bits(double v) {
  return saturate_to_int32(v * FIXED_ONE_28);
}

// Older images get literal thresholds so that they redraw the same; later ones compute them from
// parameter 2. Both fill the same fields, and the fixed-point copies are made from whichever set
// was chosen.
FrothConstants froth_constants(const ImageDescription& d, int num_colors) {
  FrothConstants f;
  const int32_t p1 = saturate_to_int32(d.params[0]);
  if (d.image_release <= R_FIXED_CONSTANTS) {
    f.repeat_mapping = p1 == 6 || p1 == 2;
    f.alt_color = saturate_to_int32(d.params[1]) != 0;
    f.attractors = f.repeat_mapping ? 6 : 3;
    f.a = 1.02871376822;
    f.half_a = 0.51435688411;
    const double top[4] = {-1.0436890127, 1.33928675524, -0.33928675522, -0.33928675522};
    const double left[4] = {0.0763983781, -1.11508950586, -0.27580275066, -0.27580275066};
    const double right[4] = {0.9672906346, -0.22419724936, 0.61508950585, 0.61508950585};
    std::copy(top, top + 4, f.top);
    std::copy(left, left + 4, f.left);
    std::copy(right, right + 4, f.right);
  } else {
    f.repeat_mapping = p1 == 2;
    f.alt_color = d.params[1] != 0;
    f.a = d.params[2];
    f.half_a = f.a / 2;
    // Past the limit the two bands on a line overlap and merge, halving the count for the doubled
    // map and leaving two for the single one.
    if (std::fabs(f.a) > A_LIMIT)
      f.attractors = f.repeat_mapping ? 3 : 2;
    else
      f.attractors = f.repeat_mapping ? 6 : 3;
    // The side lines are the top line turned by 120 degrees either way. Turning the point (t, a/2)
    // gives x = -t/2 - k on the left and -t/2 + k on the right.
    const double k = f.half_a * (SQRT3 / 2);
    // The line y = a/2 maps into itself by x -> x * x - x - 0.75 * a * a. This is the lowest value
    // that takes, reached from x = 1/2, and the following entries are its successive images. For a
    // = 1 they are -1, 1.25, -0.4375 and about -0.121: bands from -1 to -0.4375 and from -0.121 to
    // 1.25, with a gap between.
    double t = -0.75 * f.a * f.a - 0.25;
    for (int n = 0; n < 4; ++n) {
      if (n > 0) t = t * t - t - 0.75 * f.a * f.a;
      f.top[n] = t;
      f.left[n] = -0.5 * t - k;
      f.right[n] = -0.5 * t + k;
    }
  }
  // Colour 0 is kept for uncaptured points. 256 colours give 85 shades for two or three attractors
  // and 42 for six.
  f.shades = std::max(num_colors - 1, 0) / std::max(f.attractors, 3);
  f.a_fixed = to_28_bits(f.a);
  f.half_a_fixed = to_28_bits(f.half_a);
  for (int n = 0; n < 4; ++n) {
    f.top_fixed[n] = to_28_bits(f.top[n]);
    f.left_fixed[n] = to_28_bits(f.left[n]);
    f.right_fixed[n] = to_28_bits(f.right[n]);
  }
  return f;
}

// One application of the map in floating point and in fixed point.
ComplexD froth_map(ComplexD z, double a) {
  return {z.x * z.x - z.y * z.y - a * z.y - z.x, 2 * z.x * z.y + z.y - a * z.x};
}
// A sum beyond 32 bits overflows like a product, so that the orbit ends as an escape rather
// than going on from a wrapped value.
int32_t fixed_sum(int64_t v, Arith& m) {
  // The round trip through 32 bits changes the value exactly when it does not fit.
  if (v != static_cast<int32_t>(v)) return fixed_overflow(m.overflow);
  return static_cast<int32_t>(v);
}
ComplexL froth_map_fixed(ComplexL z, int32_t a, Arith& m) {
  const int64_t x2 = m.mul(z.x, z.x), y2 = m.mul(z.y, z.y);
  const int64_t xy = m.mul(z.x, z.y);
  return {fixed_sum(x2 - y2 - m.mul(a, z.y) - z.x, m), fixed_sum(2 * xy + z.y - m.mul(a, z.x), m)};
}

// The attractor an orbit point is captured by (1 to 6), or 0.
template <typename T>
int captured(const FrothConstants& f, T x, T y, T close, T sqrt3_x, T a, T half_a, const T* top,
             const T* left, const T* right) {
  // True when the bands have merged, so the whole stretch on a line belongs to one attractor.
  const bool few =
      (f.attractors == 2 && !f.repeat_mapping) || (f.attractors == 3 && f.repeat_mapping);
  // Differences of fixed-point values are taken in 64 bits: they may not fit in 32.
  using Wide = std::conditional_t<std::is_integral_v<T>, int64_t, T>;
  auto near = [close](Wide u, Wide v) { return (u > v ? u - v : v - u) < close; };
  // On the top line the single map swaps the two bands, so both count as attractor 1; the doubled
  // map keeps them apart as 1 and 2. A point in the gap between them is not captured yet.
  if (near(half_a, y)) {
    if (x >= top[0] && x <= top[1]) {
      if (few) return 1;
      if (x <= top[2]) return 1;
      if (x >= top[3]) return f.repeat_mapping ? 2 : 1;
      return 0;
    }
  }
  if (near(Wide{sqrt3_x} - a, y)) {
    // Entry 1 is the lower end here, because turning the line multiplies t by -1/2 and reverses
    // the order.
    if (x >= right[1] && x <= right[0]) {
      // The single map sends the right line to the left one and back, so both sides share number
      // 2; under the doubled map each side keeps its own.
      if (few) return f.repeat_mapping ? 3 : 2;
      if (x >= right[2]) return f.repeat_mapping ? 4 : 2;
      if (x <= right[3]) return f.repeat_mapping ? 6 : 3;
      return 0;
    }
  }
  if (near(-Wide{sqrt3_x} - a, y)) {
    if (x >= left[1] && x <= left[0]) {
      if (few) return 2;
      // The numbers pair this upper band with the lower band of the right line, since the single
      // map carries one into the other.
      if (x >= left[2]) return f.repeat_mapping ? 5 : 3;
      if (x <= left[3]) return f.repeat_mapping ? 3 : 2;
      return 0;
    }
  }
  return 0;
}

ComplexD inverted(const ImageDescription& d, ComplexD p) {
  const double dx = p.x - d.inversion[1], dy = p.y - d.inversion[2];
  // The tiny minimum avoids a division by zero at the centre of inversion. With radius 2 around
  // the origin, the point (4, 0) has t = 16 and a factor of 0.25, and moves to (1, 0).
  const double t = std::fmax(dx * dx + dy * dy, 1.17549435e-38);
  const double f = d.inversion[0] * d.inversion[0] / t;
  return {dx * f + d.inversion[1], dy * f + d.inversion[2]};
}

ComplexD pixel_point(const ImageCalc& ic, const PixelWorker& wk) {
  const ComplexD p{pixel_x(ic, wk), pixel_y(ic, wk)};
  return ic.desc.invert != 0 ? inverted(ic.desc, p) : p;
}
ComplexL pixel_point_fixed(const ImageCalc& ic, const PixelWorker& wk) {
  if (ic.desc.invert == 0) return {pixel_x_fixed(ic, wk), pixel_y_fixed(ic, wk)};
  // Inversion is done in floating point and converted afterwards, as the quotient can be very
  // large near the centre.
  const ComplexD p = pixel_point(ic, wk);
  return {to_fixed(p.x, ic.fixed), to_fixed(p.y, ic.fixed)};
}

// The orbit of a pixel: the iteration count and the attractor that captured it.
struct Capture {
  int32_t iterations = 0;
  // Stays 0 for an orbit that escapes or reaches the iteration limit.
  int found = 0;
};

Capture follow_orbit(const ImageCalc& ic, PixelWorker& wk, const FrothConstants& f) {
  Capture c;
  const int32_t limit = ic.desc.max_iter;
  ScanState& ss = wk.scan;
  if (ic.state.integer_math == 0) {
    ComplexD z = pixel_point(ic, wk);
    const double escape = ic.state.escape_limit;
    while (c.iterations < limit) {
      if (z.x * z.x + z.y * z.y >= escape) break;
      z = froth_map(z, f.a);
      // Both applications count as one iteration, so the limit allows twice as many map steps in
      // this mode.
      if (f.repeat_mapping) z = froth_map(z, f.a);
      ++c.iterations;
      if (ss.orbit_display) draw_orbit_point(ic, wk, z.x, z.y, -1);
      c.found =
          captured<double>(f, z.x, z.y, CLOSE, SQRT3 * z.x, f.a, f.half_a, f.top, f.left, f.right);
      if (c.found != 0) break;
    }
    return c;
  }
  Arith& m = wk.math;
  // An overflow left from an earlier pixel would otherwise end this orbit at its first test.
  m.clear_overflow();
  ComplexL z = pixel_point_fixed(ic, wk);
  const int32_t escape = ic.state.escape_limit_fixed;
  auto outside = [&](ComplexL v) {
    // A sum of squares cannot be negative, so such a result is treated as an escape, as is a
    // recorded overflow.
    const int32_t sum = fixed_add(m.mul(v.x, v.x), m.mul(v.y, v.y));
    return sum > escape || sum < 0 || m.overflowed();
  };
  while (c.iterations < limit) {
    if (outside(z)) break;
    z = froth_map_fixed(z, f.a_fixed, m);
    if (f.repeat_mapping) {
      // Fixed point needs this extra test between the two applications, because a point already
      // outside could exceed 32 bits in the second.
      if (outside(z)) break;
      z = froth_map_fixed(z, f.a_fixed, m);
    }
    ++c.iterations;
    if (ss.orbit_display)
      draw_orbit_point(ic, wk, double_from_fixed(z.x, ic.fixed), double_from_fixed(z.y, ic.fixed),
                       -1);
    // The shift is given as 28 to match the constant and the thresholds, so z must carry 28
    // fraction bits as well.
    const int32_t sqrt3_x = m.mul(SQRT3_FIXED, z.x, 28);
    c.found = captured<int32_t>(f, z.x, z.y, CLOSE_FIXED, sqrt3_x, f.a_fixed, f.half_a_fixed,
                                f.top_fixed, f.left_fixed, f.right_fixed);
    if (c.found != 0) break;
  }
  return c;
}

// Each attractor owns a consecutive run of colours, and the iteration count chooses the place
// within it. Uncaptured points get 0.
int froth_colour(const ImageCalc& ic, const FrothConstants& f, const Capture& c) {
  if (c.found == 0) return 0;
  const int colors = ic.state.num_colors;
  int64_t n = c.iterations;
  const int64_t max_iter = std::max<int32_t>(ic.desc.max_iter, 1);
  if (colors >= 256) {
    // Without the alternate colouring the count is used directly up to the last shade. With it,
    // the count is scaled by the limit: 64 of 256 iterations with 85 shades gives 21. Attractor 2
    // then adds 85.
    if (!f.alt_color)
      n = std::min<int64_t>(n, f.shades);
    else
      n = f.shades * n / max_iter;
    if (n == 0) n = 1;
    return static_cast<int>(n + int64_t{f.shades} * (c.found - 1));
  }
  if (colors >= 16) {
    // The count becomes a fraction of 65536, with steps at about 4, 16, 36 and 64 percent. Five
    // shades for three attractors fill colours 1 to 15; six attractors get two shades each, up to
    // 12.
    const int64_t t = n * 65536 / max_iter;
    if (f.attractors != 6) {
      const int shade = t < 2622 ? 1 : t < 10486 ? 2 : t < 23593 ? 3 : t < 41943 ? 4 : 5;
      return shade + 5 * (c.found - 1);
    }
    return (t < 10486 ? 1 : 2) + 2 * (c.found - 1);
  }
  // Too few colours for shading, so the attractor number is the colour.
  return c.found;
}

int froth_pixel(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  // The stop test comes before any work, so an interrupted pixel is not plotted.
  if (poll_stop(ss)) return -1;
  // Starts an empty list of orbit points, so that the erasing below concerns this pixel's orbit.
  wk.orbit_points.count = 0;
  const FrothConstants f = froth_constants(ic.desc, ic.state.num_colors);
  const Capture c = follow_orbit(ic, wk, f);
  wk.orbit.color_iter = c.iterations;
  if (ss.orbit_display) erase_orbit_points(wk);
  const int colour = std::abs(froth_colour(ic, f, c));
  ss.plot_pixel(ic, ss, wk.pixel.col, wk.pixel.row, colour);
  return colour;
}

// The per-pixel start and the orbit step, for the orbit display and the orbit window.
int froth_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  wk.orbit.orbit_old = pixel_point(ic, wk);
  wk.orbit.temp_sqr_x = wk.orbit.orbit_old.x * wk.orbit.orbit_old.x;
  wk.orbit.temp_sqr_y = wk.orbit.orbit_old.y * wk.orbit.orbit_old.y;
  return 0;
}
int froth_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  Arith& m = wk.math;
  wk.orbit.orbit_old_fixed = pixel_point_fixed(ic, wk);
  wk.orbit.temp_sqr_x_fixed = m.mul(wk.orbit.orbit_old_fixed.x, wk.orbit.orbit_old_fixed.x);
  wk.orbit.temp_sqr_y_fixed = m.mul(wk.orbit.orbit_old_fixed.y, wk.orbit.orbit_old_fixed.y);
  return 0;
}
// Makes the same move as one counted iteration of the pixel loop, but does not stop on capture, so
// a displayed orbit runs on along its attractor.
int froth_step(const ImageCalc& ic, PixelWorker& wk) {
  const FrothConstants f = froth_constants(ic.desc, ic.state.num_colors);
  ComplexD z = froth_map(wk.orbit.orbit_old, f.a);
  if (f.repeat_mapping) z = froth_map(z, f.a);
  // On escape the stored point is left as it was; it is replaced only by a point inside the limit.
  if (z.x * z.x + z.y * z.y >= ic.state.escape_limit) return 1;
  wk.orbit.orbit_old = z;
  return 0;
}
int froth_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  const FrothConstants f = froth_constants(ic.desc, ic.state.num_colors);
  Arith& m = wk.math;
  ComplexL z = froth_map_fixed(wk.orbit.orbit_old_fixed, f.a_fixed, m);
  if (f.repeat_mapping) z = froth_map_fixed(z, f.a_fixed, m);
  const int32_t sum = fixed_add(m.mul(z.x, z.x), m.mul(z.y, z.y));
  if (sum >= ic.state.escape_limit_fixed || sum < 0 || m.overflowed()) return 1;
  wk.orbit.orbit_old_fixed = z;
  return 0;
}

int froth_setup(ImageCalc& ic) {
  ImageDescription& d = ic.desc;
  if (d.image_release <= R_FIXED_CONSTANTS) {
    // These images use the literal value of a, so the parameter is cleared rather than left with
    // no effect.
    d.params[2] = 0;
  } else {
    // Any first parameter other than 2 means the single map, and the second becomes a plain 0 or
    // 1.
    if (d.params[0] != 2) d.params[0] = 1;
    if (d.params[1] != 0) d.params[1] = 1;
  }
  const FrothConstants f = froth_constants(d, ic.state.num_colors);
  // Smaller limits are raised to 7, which still lies below 8, the bound of a 32-bit value with 28
  // fraction bits.
  if (ic.state.escape_limit < MIN_ESCAPE_LIMIT) ic.state.escape_limit = MIN_ESCAPE_LIMIT;
  // Picks the first shade of the third attractor: 2 * 85 + 1 = 171 with 256 colours, 2 * 5 + 1 =
  // 11 with 16. Otherwise the last colour is used.
  ic.state.orbit_point_colour =
      f.attractors != 6 && ic.state.num_colors >= 16 ? 2 * f.shades + 1 : ic.state.num_colors - 1;
  return 1;
}

}  // namespace

void install_froth_hooks(TypeTable& table) {
  for (int type : {TYPE_FROTHYBASIN, TYPE_FROTHYBASIN_FP}) {
    FractalTypeSpec& row = table.row(type);
    // The two types differ in their start and step hooks. They share the pixel routine, which
    // chooses its arithmetic from the image state instead of the type.
    const bool fixed = type == TYPE_FROTHYBASIN;
    row.orbit_step = fixed ? froth_step_fixed : froth_step;
    row.per_pixel_init = fixed ? froth_pixel_init_fixed : froth_pixel_init;
    row.per_image_setup = froth_setup;
    row.pixel_routine = froth_pixel;
  }
  table.add_work_list_routine(froth_pixel);
  // Threads may run the routine side by side, so its changing state must stay in the worker or in
  // local variables, and the image description is only read.
  table.add_threaded_routine(froth_pixel);
}

}  // namespace kal
