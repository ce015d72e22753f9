// The floating-point orbit steps of the escape-time types: one iteration z(n) -> z(n+1) of
// the row's formula, ending (for most) with the selected bailout test.
#include <cfloat>
#include <cmath>
#include <numbers>

#include "core/complex_math.h"
#include "core/function_table.h"
#include "core/orbit_constants.h"
#include "core/pixel_worker.h"
#include "core/scan_state.h"
#include "types/bailout.h"
#include "types/escape_time.h"
#include "types/orbit_steps.h"
#include "types/type_hooks.h"
#include "video/display.h"

namespace kal {

namespace {

// Compared with a squared modulus, so it turns away divisors whose modulus is below about 1.1e-19.
constexpr double TINY_DIVISOR = 1.1754943508222875e-38;
// Stands in for the reciprocal of zero in sqr_inv_fn_step; squared as (1e10, 1e10) it gives (0,
// 2e20).
constexpr double HUGE_SUBSTITUTE = 1.0e10;

ComplexD fn(const ImageCalc& ic, Arith& m, int slot, ComplexD z) {
  return ic.functions.floating[slot](z, m);
}

ComplexD scale(ComplexD z, double f) {
  return {z.x * f, z.y * f};
}

// The squared modulus, without the root; thresholds compared with it must be squared distances.
double norm(ComplexD z) {
  return z.x * z.x + z.y * z.y;
}

}  // namespace

// ---- Quadratic and polynomial family ----

int quadratic_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  // The squares of the old point are not recomputed: temp_sqr_x and temp_sqr_y must already match
  // orbit_old. The bailout test keeps them current between steps, and the set-up of the orbit must
  // provide them for the first one.
  s.orbit_new.y = 2 * s.orbit_old.x * s.orbit_old.y + s.c.y;
  s.orbit_new.x = s.temp_sqr_x - s.temp_sqr_y + s.c.x;
  return float_bailout_test(ic, wk);
}

// Computes c * (z - z^2), the complex logistic map. With c = 2 and z = 0.5 the bracket is 0.25 and
// the result is 0.5 again, a fixed point.
int lambda_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const ComplexD t{s.orbit_old.x - (s.temp_sqr_x - s.temp_sqr_y),
                   s.orbit_old.y - 2 * s.orbit_old.x * s.orbit_old.y};
  s.orbit_new = complex_multiply(s.c, t);
  return float_bailout_test(ic, wk);
}

int mandel4_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.orbit_new = float_square_of_old(s);
  // Between the two squarings the test must have made z^2 the old point, since float_square_of_old
  // works from the stored old point and its squares. An escape at z^2 ends the step before c is
  // added.
  if (float_bailout_test(ic, wk)) return 1;
  s.orbit_new = complex_add(float_square_of_old(s), s.c);
  return float_bailout_test(ic, wk);
}

int manowar_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  // Saved before the test can replace orbit_old; it becomes the extra term of the next step.
  const ComplexD z = s.orbit_old;
  const ComplexD w = float_square_of_old(s);
  s.orbit_new = {w.x + s.temp_z.x + s.c.x, w.y + s.temp_z.y + s.c.y};
  s.temp_z = z;
  return float_bailout_test(ic, wk);
}

int spider_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const ComplexD w = float_square_of_old(s);
  s.orbit_new = complex_add(w, s.temp_z);
  // Uses the new point, so it has to follow the line above. With z^2 = 0 and temp_z = 1 the new
  // point is 1 and temp_z becomes 1.5.
  s.temp_z = {s.temp_z.x / 2 + s.orbit_new.x, s.temp_z.y / 2 + s.orbit_new.y};
  return float_bailout_test(ic, wk);
}

int velds_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.orbit_new = complex_add(complex_multiply(s.temp_z, float_square_of_old(s)), s.c);
  return float_bailout_test(ic, wk);
}

// The exponent is the whole number int_exponent; other exponents go through complex_zpower_step,
// which needs the general complex power.
int zpower_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  s.orbit_new = complex_add(complex_int_power(s.orbit_old, k.int_exponent), s.c);
  return float_bailout_test(ic, wk);
}

int complex_zpower_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  s.orbit_new = complex_add(complex_power(s.orbit_old, k.param2, wk.math.compat), s.c);
  return float_bailout_test(ic, wk);
}

// Computes z^z + z^n + c. Only the first term needs the general complex power; the second uses the
// integer exponent n.
int zzpower_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  const ComplexD a = complex_power(s.orbit_old, s.orbit_old, wk.math.compat);
  const ComplexD b = complex_int_power(s.orbit_old, k.int_exponent);
  s.orbit_new = complex_add(complex_add(a, b), s.c);
  return float_bailout_test(ic, wk);
}

// Here c is the base and the old point the exponent, so the step is c^z with nothing added.
int tetrate_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.orbit_new = complex_power(s.c, s.orbit_old, wk.math.compat);
  return float_bailout_test(ic, wk);
}

// The power terms of the phoenix types: z^d and the lower power that p1 multiplies.
namespace {
struct PhoenixPowers {
  ComplexD high, low;
};
// Both branches first raise z to the power phoenix_loops. The high power is then one step further
// for a degree of 2 or more and two steps further otherwise, the latter reusing z2. A count of 2
// gives z^3 and z^2 in the first case, z^4 and z^2 in the second.
PhoenixPowers phoenix_powers(const OrbitConstants& c, ComplexD z, ComplexD z2) {
  ComplexD w = z;
  if (c.phoenix_degree >= 2) {
    for (int i = 1; i < c.phoenix_loops; ++i) w = complex_multiply(w, z);
    return {complex_multiply(w, z), w};
  }
  for (int i = 1; i < c.phoenix_loops; ++i) w = complex_multiply(w, z);
  return {complex_multiply(w, z2), w};
}
}  // namespace

int phoenix_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  const ComplexD z2 = float_square_of_old(s);
  const ComplexD y = s.prev_z;
  // Degree 0 is the plain form z^2 + c.x + c.y * y, with y the point before the old one. In the
  // other form c.x no longer stands alone but scales the low power.
  if (k.phoenix_degree == 0) {
    s.orbit_new = {z2.x + s.c.x + s.c.y * y.x, z2.y + s.c.y * y.y};
  } else {
    const PhoenixPowers p = phoenix_powers(k, s.orbit_old, z2);
    s.orbit_new = {p.high.x + s.c.x * p.low.x + s.c.y * y.x,
                   p.high.y + s.c.x * p.low.y + s.c.y * y.y};
  }
  // The old point has to be saved before the bailout test moves the orbit on.
  s.prev_z = s.orbit_old;
  return float_bailout_test(ic, wk);
}

int phoenixcplx_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  const ComplexD z2 = float_square_of_old(s);
  // The product with the earlier point is taken now, while prev_z still holds it.
  const ComplexD py = complex_multiply(k.param2, s.prev_z);
  if (k.phoenix_degree == 0) {
    s.orbit_new = complex_add(complex_add(z2, s.c), py);
  } else {
    const PhoenixPowers p = phoenix_powers(k, s.orbit_old, z2);
    s.orbit_new = complex_add(complex_add(p.high, complex_multiply(s.c, p.low)), py);
  }
  s.prev_z = s.orbit_old;
  return float_bailout_test(ic, wk);
}

// ---- Barnsley family ----

int barnsley1_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const ComplexD z = s.orbit_old;
  // The shift moves the point towards the imaginary axis, and x = 0 belongs to the right-hand
  // side. For z = (0.25, 1) the shifted point is (-0.75, 1).
  const ComplexD t{s.orbit_old.x >= 0 ? z.x - 1 : z.x + 1, z.y};
  s.orbit_new = complex_multiply(t, s.c);
  return float_bailout_test(ic, wk);
}

int barnsley2_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const ComplexD z = s.orbit_old;
  // This sum is the imaginary part of z * c, so the dividing line runs through the origin at a
  // slope set by c.
  const bool right = z.x * s.c.y + z.y * s.c.x >= 0;
  const ComplexD t{right ? z.x - 1 : z.x + 1, z.y};
  s.orbit_new = complex_multiply(t, s.c);
  return float_bailout_test(ic, wk);
}

int barnsley3_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const ComplexD z = s.orbit_old;
  const double re = s.temp_sqr_x - s.temp_sqr_y - 1;
  const double im = 2 * z.x * z.y;
  // To the right of the imaginary axis c plays no part and the step is z^2 - 1; on the left the
  // real number x times c is added.
  if (z.x > 0)
    s.orbit_new = {re, im};
  else
    s.orbit_new = {re + s.c.x * z.x, im + s.c.y * z.x};
  return float_bailout_test(ic, wk);
}

// ---- Function family ----

int lambdafn_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // The limit is tested before the call because the chosen function is not known here, and either
  // part may be the one that makes it grow.
  if (std::fabs(s.orbit_old.x) >= k.fn_limit || std::fabs(s.orbit_old.y) >= k.fn_limit) return 1;
  s.orbit_new = complex_multiply(s.c, fn(ic, m, 0, s.orbit_old));
  return float_bailout_test(ic, wk);
}

int lambdafn_sine_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // Only |y| makes a complex sine or cosine grow, so a large x is let through.
  if (std::fabs(s.orbit_old.y) >= k.fn_limit) return 1;
  s.orbit_new = complex_multiply(s.c, fn(ic, m, 0, s.orbit_old));
  return float_bailout_test(ic, wk);
}

int lambdafn_hyper_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // For the hyperbolic functions |x| is the part that drives the growth, so y is not tested.
  if (std::fabs(s.orbit_old.x) >= k.fn_limit) return 1;
  s.orbit_new = complex_multiply(s.c, fn(ic, m, 0, s.orbit_old));
  return float_bailout_test(ic, wk);
}

int lambdafn_exp_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const ComplexD z = s.orbit_old;
  // An x below 640 keeps the exponential finite in double precision, where it overflows a little
  // above 709.
  if (std::fabs(z.y) >= 1.0e8 || std::fabs(z.x) >= 640) return 1;
  const SinCosD sc = real_sincos(z.y);
  // This early exit applies only while cos y is positive, so that e^x points towards positive x.
  // Otherwise the step goes on to the normal test.
  if (z.x >= s.escape_limit && sc.c > 0) return 1;
  const double e = std::exp(z.x);
  s.orbit_new = complex_multiply(s.c, {e * sc.c, e * sc.s});
  return float_bailout_test(ic, wk);
}

int fn_plus_zsqrd_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexD w = fn(ic, m, 0, s.orbit_old);
  const ComplexD z2 = float_square_of_old(s);
  s.orbit_new = {w.x + z2.x + s.c.x, w.y + z2.y + s.c.y};
  return float_bailout_test(ic, wk);
}

int fn_plus_exp_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexD z = s.orbit_old;
  // Only x needs a bound here, because y enters the exponential through sine and cosine alone.
  if (std::fabs(z.x) >= 640) return 1;
  const ComplexD w = fn(ic, m, 0, z);
  const double e = std::exp(z.x);
  const SinCosD sc = real_sincos(z.y);
  s.orbit_new = {w.x + e * sc.c + s.c.x, w.y + e * sc.s + s.c.y};
  return float_bailout_test(ic, wk);
}

int fn_z_plus_fn_pix_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  // temp_z is the term that does not change during the orbit; it has to be set before the first
  // step.
  s.orbit_new = complex_add(fn(ic, m, 0, s.orbit_old), s.temp_z);
  return float_bailout_test(ic, wk);
}

int fn_plus_fn_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const ComplexD a = complex_multiply(k.param1, fn(ic, m, 0, s.orbit_old));
  const ComplexD b = complex_multiply(k.param2, fn(ic, m, 1, s.orbit_old));
  s.orbit_new = complex_add(a, b);
  return float_bailout_test(ic, wk);
}

int fn_plus_zsqr_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const ComplexD a = complex_multiply(k.param1, fn(ic, m, 0, s.orbit_old));
  const ComplexD b = complex_multiply(k.param2, float_square_of_old(s));
  s.orbit_new = complex_add(a, b);
  return float_bailout_test(ic, wk);
}

// The fixed-point twin runs this step when its own arithmetic overflows, so a change here also
// alters fixed-point images.
int fn_times_fn_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new = complex_multiply(fn(ic, m, 0, s.orbit_old), fn(ic, m, 1, s.orbit_old));
  return float_bailout_test(ic, wk);
}

int fn_z_plus_z_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const ComplexD z = s.orbit_old;
  // P1 multiplies fn(z) first and z comes last, the same order as in the fixed-point twin.
  const ComplexD a = complex_multiply(complex_multiply(k.param1, fn(ic, m, 0, z)), z);
  s.orbit_new = complex_add(a, complex_multiply(k.param2, z));
  return float_bailout_test(ic, wk);
}

int sqr_fn_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexD w = fn(ic, m, 0, s.orbit_old);
  s.orbit_new = complex_multiply(w, w);
  return float_bailout_test(ic, wk);
}

int sqr_inv_fn_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  ComplexD w = fn(ic, m, 0, s.orbit_old);
  // Only an exact zero is replaced. The substitute is a large finite value, so the orbit goes on
  // to the normal escape test instead of meeting a division by zero.
  if (w.x == 0 && w.y == 0)
    w = {HUGE_SUBSTITUTE, HUGE_SUBSTITUTE};
  else
    w = complex_divide({1, 0}, w, m.overflow);
  s.orbit_new = complex_multiply(w, w);
  return float_bailout_test(ic, wk);
}

// Also the fall-back of the fixed-point step, which prepares orbit_old and its squares before
// calling it.
int fn_zsqr_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new = fn(ic, m, 0, float_square_of_old(s));
  return float_bailout_test(ic, wk);
}

int lambda_fnfn_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // The comparison uses the squares left from the previous test, that is |z|^2 of the old point.
  // Below P2.x the first function applies; at or above it the second does.
  const bool inner = s.temp_sqr_x + s.temp_sqr_y < k.param2.x;
  s.orbit_new = complex_multiply(s.c, fn(ic, m, inner ? 0 : 1, s.orbit_old));
  return float_bailout_test(ic, wk);
}

int julia_fnfn_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const bool inner = s.temp_sqr_x + s.temp_sqr_y < k.param2.x;
  s.orbit_new = complex_add(fn(ic, m, inner ? 0 : 1, s.orbit_old), s.c);
  return float_bailout_test(ic, wk);
}

int veldsmandelpwr_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new = complex_add(complex_multiply(s.temp_z, fn(ic, m, 0, s.orbit_old)), s.c);
  return float_bailout_test(ic, wk);
}

int zubs_error_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexD w = fn(ic, m, 0, s.orbit_old);
  const ComplexD kk = s.temp_z;
  const double a = kk.x * w.x - kk.y * w.y;
  // b depends on the a just computed and not on w.x, so the order of these two lines is part of
  // the formula.
  const double b = kk.y * a - kk.x * w.y;
  s.orbit_new = {a + s.c.x, b + s.c.y};
  return float_bailout_test(ic, wk);
}

// ---- Popcorn ----

bool popcorn_plots(const PixelWorker& wk) {
  return wk.scan.plots_nothing;
}

void popcorn_plot(const ImageCalc& ic, PixelWorker& wk, ComplexD z) {
  // A colour count of 0 or less is replaced by 1 so that the remainder below is defined. The
  // colours run from 1 up to the count: with 256 colours rows 0 and 256 both use colour 1.
  const int colors = ic.state.num_colors > 0 ? ic.state.num_colors : 1;
  draw_orbit_point(ic, wk, z.x, z.y, wk.pixel.row % colors + 1);
}

namespace {

int popcorn_finish(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  // Plotting comes before the escape test, so the last point of an orbit is drawn too.
  if (popcorn_plots(wk)) {
    popcorn_plot(ic, wk, s.orbit_new);
    s.orbit_old = s.orbit_new;
  }
  s.temp_sqr_x = s.orbit_new.x * s.orbit_new.x;
  s.temp_sqr_y = s.orbit_new.y * s.orbit_new.y;
  s.magnitude = s.temp_sqr_x + s.temp_sqr_y;
  // The negated comparison ends the orbit for a NaN magnitude as well. Each coordinate has its own
  // limit besides, and one exactly equal to fn_limit still passes.
  if (!(s.magnitude < s.escape_limit) || std::fabs(s.orbit_new.x) > k.fn_limit ||
      std::fabs(s.orbit_new.y) > k.fn_limit)
    return 1;
  s.orbit_old = s.orbit_new;
  return 0;
}

}  // namespace

int popcorn_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& c = ic.constants;
  const double x = s.orbit_old.x, y = s.orbit_old.y;
  // The inner function of each pair works on P2 times one coordinate, and that coordinate is added
  // to the real part before the outer function is applied. Slots 1 and 0 serve y, slots 3 and 2
  // serve x.
  ComplexD t = fn(ic, m, 1, scale(c.param2, y));
  t.x += y;
  const ComplexD a = complex_multiply(c.param1, fn(ic, m, 0, t));
  t = fn(ic, m, 3, scale(c.param2, x));
  t.x += x;
  const ComplexD b = complex_multiply(c.param1, fn(ic, m, 2, t));
  // Both results come from the saved x and y. An imaginary part of a moves y and one of b moves x,
  // which makes complex parameters and functions usable.
  s.orbit_new = {x - a.x - b.y, y - b.x - a.y};
  return popcorn_finish(ic, wk);
}

int popcorn_classic_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  const double h = k.param1.x;
  const double x = s.orbit_old.x, y = s.orbit_old.y;
  // The new y uses the old x, not the x computed beside it.
  s.orbit_new = {x - h * std::sin(y + std::tan(3 * y)), y - h * std::sin(x + std::tan(3 * x))};
  return popcorn_finish(ic, wk);
}

int popcorn_old_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  const double h = k.param1.x;
  const double x = s.orbit_old.x, y = s.orbit_old.y;
  // The tangent is formed as a quotient here and not by std::tan; the two can differ in the last
  // bits, which an orbit can amplify over many steps.
  const double ty = std::sin(3 * y) / std::cos(3 * y), tx = std::sin(3 * x) / std::cos(3 * x);
  s.orbit_new = {x - h * std::sin(y + ty), y - h * std::sin(x + tx)};
  if (popcorn_plots(wk)) {
    popcorn_plot(ic, wk, s.orbit_new);
    s.orbit_old = s.orbit_new;
    // The x^2 of the test is the one left from before the point was plotted.
    s.temp_sqr_y = s.orbit_new.y * s.orbit_new.y;
  } else {
    s.temp_sqr_x = s.orbit_new.x * s.orbit_new.x;
    s.temp_sqr_y = s.orbit_new.y * s.orbit_new.y;
  }
  s.magnitude = s.temp_sqr_x + s.temp_sqr_y;
  // Unlike popcorn_finish, this step has no separate limit on the coordinates. A NaN magnitude
  // still ends the orbit.
  if (!(s.magnitude < s.escape_limit)) return 1;
  s.orbit_old = s.orbit_new;
  return 0;
}

// ---- Root-finding family ----

namespace {

// z^(d-1) and z^d; converged when |z^d - 1|^2 is below the threshold.
bool newton_converged(const OrbitState& s, const OrbitConstants& k, ComplexD& zd1, ComplexD& zd) {
  // Both powers go back to the caller, because newton_update needs them when the point has not
  // converged. One further product gives z^d from z^(d-1).
  zd1 = complex_int_power(s.orbit_old, static_cast<int16_t>(k.degree - 1));
  zd = complex_multiply(zd1, s.orbit_old);
  return norm({zd.x - 1, zd.y}) < k.newton_threshold;
}

// The Newton update ((d - 1)/d z^d + 1/d) / z^(d-1); false when the divisor vanishes.
bool newton_update(OrbitState& s, const OrbitConstants& k, ComplexD zd1, ComplexD zd,
                   int16_t& overflow) {
  // The divisor vanishes near the origin, where the Newton step is not defined; orbit_old and
  // orbit_new then stay as they were.
  if (norm(zd1) < TINY_DIVISOR) return false;
  // The coefficients are (d - 1)/d and 1/d. For d = 3 and z = 2 the top is 16/3 + 1/3 = 17/3 and
  // the divisor 4, giving 17/12, the same as 2 - (8 - 1)/12.
  const ComplexD top{k.coef_d1 * zd.x + k.coef_1d, k.coef_d1 * zd.y};
  s.orbit_new = complex_divide(top, zd1, overflow);
  s.orbit_old = s.orbit_new;
  return true;
}

}  // namespace

int newton_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  ComplexD zd1, zd;
  // Convergence is tested on the old point, before any update. A vanishing divisor ends the orbit
  // with the same return value.
  if (newton_converged(s, k, zd1, zd)) return 1;
  return newton_update(s, k, zd1, zd, wk.math.overflow) ? 0 : 1;
}

int newtbasin_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& c = ic.constants;
  ComplexD zd1, zd;
  if (newton_converged(s, c, zd1, zd)) {
    // Stays 0 if no root lies within the threshold, even though z^d itself passed the convergence
    // test.
    int32_t color = 0;
    for (size_t i = 0; i < c.roots.size(); ++i) {
      if (norm(complex_sub(s.orbit_old, c.roots[i])) < c.newton_threshold) {
        const int32_t r = static_cast<int32_t>(i);
        // In mode 2 the parity of the iteration selects one of two groups of eight colours: root 2
        // gives 3 after an even count and 11 after an odd one. The old color_iter is read here, so
        // it must not be overwritten before the loop ends.
        color = c.basin_mode == 2 ? (r % 8) + 8 * (s.color_iter % 2) + 1 : r + 1;
        break;
      }
    }
    s.color_iter = color;
    return 1;
  }
  return newton_update(s, c, zd1, zd, wk.math.overflow) ? 0 : 1;
}

namespace {

// The complex Newton step; true when it converged.
bool complex_newton_iteration(OrbitState& s, const OrbitConstants& c, Arith& m, int& result) {
  int16_t& overflow = m.overflow;
  // Here w is z^(d-1) for a complex degree d, and the product below turns it into z^d. The
  // iteration solves z^d = complex_root.
  const ComplexD w =
      complex_power(s.orbit_old, {c.complex_degree.x - 1, c.complex_degree.y}, m.compat);
  const ComplexD zd = complex_multiply(w, s.orbit_old);
  if (norm(complex_sub(zd, c.complex_root)) < c.newton_threshold) {
    result = 1;
    return true;
  }
  // Newton's step written as one fraction, ((d - 1) z^d + root) / (d z^(d-1)).
  const ComplexD top = complex_add(
      complex_multiply({c.complex_degree.x - 1, c.complex_degree.y}, zd), c.complex_root);
  s.orbit_new = complex_divide(top, complex_multiply(c.complex_degree, w), overflow);
  s.orbit_old = s.orbit_new;
  // A division overflow ends the orbit but still returns false, so complex_basin_step does not
  // colour it as converged.
  result = overflow ? 1 : 0;
  return false;
}

}  // namespace

int complex_newton_step(const ImageCalc& ic, PixelWorker& wk) {
  int result = 0;
  complex_newton_iteration(wk.orbit, ic.constants, wk.math, result);
  return result;
}

int complex_basin_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  int result = 0;
  if (!complex_newton_iteration(s, k, wk.math, result)) return result;
  ComplexD z = s.orbit_old;
  // Snapping a small imaginary part to zero keeps the logarithm on one side of its cut: at x = -1
  // both y = 0.001 and y = -0.001 then give the angle +pi.
  if (std::fabs(z.y) < 0.01) z.y = 0;
  const ComplexD l = complex_multiply(k.complex_degree, complex_log(z));
  // Solutions of z^d = root differ in d log z by multiples of 2 pi i, so this quotient tells them
  // apart once it is rounded.
  const double t = l.y / (2 * std::numbers::pi);
  double whole = std::trunc(t);
  const double frac = t - whole;
  // Rounds to the nearest whole number with halves going towards zero: 2.5 stays 2, and -2.6
  // becomes -3.
  if (frac > 0.5)
    whole += 1;
  else if (frac < -0.5)
    whole -= 1;
  // The offset makes branch -2 colour 0. Lower branches wrap from the top, so branch -3 gives -1
  // and then 127.
  int32_t color = static_cast<int32_t>(whole) + 2;
  if (color < 0) color += 128;
  s.color_iter = color;
  return 1;
}

int halley_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& c = ic.constants;
  const ComplexD z = s.orbit_old;
  const ComplexD za1 = complex_int_power(z, static_cast<int16_t>(c.halley_order - 1));
  const ComplexD za = complex_multiply(za1, z);
  const ComplexD zb = complex_multiply(za, z);
  // The equation solved is f = z^(a+1) - z = 0, where a is halley_order. halley_a1 and halley_aa1
  // have to be a + 1 and a (a + 1) for f1 and f2 to be its derivatives.
  const ComplexD f = complex_sub(zb, z);
  const ComplexD f1{c.halley_a1 * za.x - 1, c.halley_a1 * za.y};
  const ComplexD f2 = scale(za1, c.halley_aa1);
  // Halley's correction is f / (f1 - f f2 / (2 f1)); this is the subtracted part.
  const ComplexD half = complex_divide(complex_multiply(f2, f), scale(f1, 2), m.overflow);
  const ComplexD q = complex_divide(f, complex_sub(f1, half), m.overflow);
  s.orbit_new = complex_sub(z, complex_multiply(c.halley_relax, q));
  const double m_new = norm(s.orbit_new), m_old = norm(z);
  s.magnitude = m_new;
  // Convergence is judged by the change of the squared modulus, not by the distance between the
  // two points. The orbit then ends before orbit_old is moved on.
  if (std::fabs(m_new - m_old) < c.halley_epsilon) return 1;
  s.orbit_old = s.orbit_new;
  return 0;
}

// ---- Hypercomplex and quaternion ----

int quat_step(const ImageCalc&, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const double x = s.orbit_old.x, y = s.orbit_old.y, z3 = s.hyper_zw.x, z4 = s.hyper_zw.y;
  const double* c = s.hyper_c;
  const double x2 = x * x, y2 = y * y, z32 = z3 * z3, z42 = z4 * z4;
  // The square of x + yi + z3 j + z4 k: the three imaginary squares are subtracted from x^2 and
  // each imaginary part is doubled by x. For (1, 1, 1, 1) this is (-2, 2, 2, 2) before c is added.
  s.orbit_new = {x2 - y2 - z32 - z42 + c[0], 2 * x * y + c[1]};
  const ComplexD zw{2 * x * z3 + c[2], 2 * x * z4 + c[3]};
  s.temp_sqr_x = x2;
  s.temp_sqr_y = y2;
  // This is the magnitude of the point that entered the step, so a new point beyond the limit is
  // noticed one step later. A magnitude equal to the limit goes on, and NaN ends the orbit.
  s.magnitude = x2 + y2 + z32 + z42;
  if (!(s.magnitude <= s.escape_limit)) return 1;
  s.orbit_old = s.orbit_new;
  s.hyper_zw = zw;
  return 0;
}

int hypercomplex_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const double x = s.orbit_old.x, y = s.orbit_old.y, z3 = s.hyper_zw.x, z4 = s.hyper_zw.y;
  // The four-part number is split into two complex numbers, the function is applied to each, and
  // the lines below join the halves again. With the identity as function they return the original
  // parts: (fa.y - fb.y) / 2 is z3 and (fb.x - fa.x) / 2 is z4.
  const ComplexD fa = fn(ic, m, 0, {x - z4, y + z3});
  const ComplexD fb = fn(ic, m, 0, {x + z4, y - z3});
  const double* c = s.hyper_c;
  s.orbit_new = {(fa.x + fb.x) / 2 + c[0], (fa.y + fb.y) / 2 + c[1]};
  const ComplexD zw{(fa.y - fb.y) / 2 + c[2], (fb.x - fa.x) / 2 + c[3]};
  s.temp_sqr_x = s.orbit_new.x * s.orbit_new.x;
  s.temp_sqr_y = s.orbit_new.y * s.orbit_new.y;
  // Unlike quat_step this measures the new point, with all four parts included.
  s.magnitude = s.temp_sqr_x + s.temp_sqr_y + zw.x * zw.x + zw.y * zw.y;
  if (!(s.magnitude <= s.escape_limit)) return 1;
  s.orbit_old = s.orbit_new;
  s.hyper_zw = zw;
  return 0;
}

// ---- Other types ----

int sierpinski_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const ComplexD z = s.orbit_old;
  s.orbit_new = {z.x + z.x, z.y + z.y};
  // At most one coordinate is reduced, with y first: (0.75, 0.25) becomes (0.5, 0.5), while (0.75,
  // 0.75) becomes (1.5, 0.5).
  if (z.y > 0.5)
    s.orbit_new.y -= 1;
  else if (z.x > 0.5)
    s.orbit_new.x -= 1;
  return float_bailout_test(ic, wk);
}

int unity_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const double x = s.orbit_old.x, y = s.orbit_old.y;
  const double r = x * x + y * y;
  // The second test is negated so that a NaN also ends the orbit.
  if (r > 2 || !(std::fabs(r - 1) >= ic.state.min_delta)) return 1;
  const double f = 2 - r;
  s.orbit_new.y = f * x;
  // Takes the y just computed, not the old one; the old y enters only through r.
  s.orbit_new.x = f * s.orbit_new.y;
  s.orbit_old = s.orbit_new;
  return 0;
}

int magnet1_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexD z = s.orbit_old;
  // The step is ((z^2 + c - 1) / (2z + c - 2))^2. The real part of z^2 comes from the stored
  // squares of the old point.
  const ComplexD top{s.temp_sqr_x - s.temp_sqr_y + s.c.x - 1, 2 * z.x * z.y + s.c.y};
  const ComplexD bottom{2 * z.x + s.c.x - 2, 2 * z.y + s.c.y};
  // Close to the pole the orbit ends without a new point.
  if (norm(bottom) < TINY_DIVISOR) return 1;
  const ComplexD q = complex_divide(top, bottom, m.overflow);
  s.orbit_new = complex_multiply(q, q);
  return float_bailout_test(ic, wk);
}

int magnet2_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexD z = s.orbit_old;
  const ComplexD* mc = s.magnet_c;  // 3(c - 1), 3(c - 2), (c - 1)(c - 2)
  const ComplexD z2 = float_square_of_old(s);
  const ComplexD z3 = complex_multiply(z2, z);
  // The numerator is z^3 + 3(c - 1)z + (c - 1)(c - 2) and the divisor 3z^2 + 3(c - 2)z + (c - 1)(c
  // - 2) + 1. The products with c are taken from magnet_c, which must be filled for the current c
  // before the orbit starts.
  const ComplexD top = complex_add(complex_add(z3, complex_multiply(mc[0], z)), mc[2]);
  const ComplexD bottom = complex_add(
      complex_add(complex_add(scale(z2, 3), complex_multiply(mc[1], z)), mc[2]), {1, 0});
  if (norm(bottom) < TINY_DIVISOR) return 1;
  const ComplexD q = complex_divide(top, bottom, m.overflow);
  s.orbit_new = complex_multiply(q, q);
  return float_bailout_test(ic, wk);
}

int circle_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  const double r = s.orbit_old.x * s.orbit_old.x + s.orbit_old.y * s.orbit_old.y;
  const double v = k.param1.x * r;
  int64_t i = 0;
  // The clamp keeps the value inside the int64_t range, where the cast is defined; an infinite or
  // NaN product leaves i at 0.
  if (std::isfinite(v)) i = static_cast<int64_t>(std::fmax(std::fmin(v, 9.0e18), -9.0e18));
  const int colors = ic.state.num_colors > 0 ? ic.state.num_colors : 1;
  // There is no orbit: the first call sets the colour and ends it. With 256 colours and v = 305.2
  // the colour is 305 % 256 = 49.
  s.color_iter = static_cast<int32_t>(i % colors);
  return 1;
}

int escher_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const OrbitConstants& k = ic.constants;
  s.orbit_new = float_square_of_old(s);
  // A second orbit starts at 15 z^2 and runs under q^2 + P1 for up to max_iter rounds, separate
  // from the main orbit and using the same escape limit.
  ComplexD q = scale(s.orbit_new, 15);
  const ComplexD p1 = k.param1;
  double qm = norm(q);
  for (int32_t i = 0; qm <= s.escape_limit && i < s.max_iter; ++i) {
    q = {q.x * q.x - q.y * q.y + p1.x, 2 * q.x * q.y + p1.y};
    qm = norm(q);
  }
  if (qm <= s.escape_limit) {
    // When the inner orbit stays bounded, the pixel is finished with a colour from 1 to 255
    // derived from the iteration: 100 gives 300 % 255 + 1 = 46. Otherwise z^2 goes on as the next
    // point of the main orbit.
    s.color_iter = (3 * s.color_iter) % 255 + 1;
    return 1;
  }
  return float_bailout_test(ic, wk);
}

int volterra_lotka_step(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  const double h = s.c.x, p = s.c.y;
  const double x = s.orbit_old.x, y = s.orbit_old.y;
  const double fx = x - x * y, fy = x * y - y;
  // An Euler step of length p gives a trial point, and the slopes at the old and trial points are
  // then averaged over the length h. With h = p = 0.1, the point (2, 1) has slopes (0, 1) and
  // trial point (2, 1.1), and moves to (1.99, 1.105).
  const double u = x + p * fx, v = y + p * fy;
  const double gx = u - u * v, gy = u * v - v;
  s.orbit_new = {x + h / 2 * (fx + gx), y + h / 2 * (fy + gy)};
  return float_bailout_test(ic, wk);
}

}  // namespace kal
