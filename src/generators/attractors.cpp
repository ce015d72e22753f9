// The attractor maps: each step carries the worker's orbit point (x, y, z) one step further,
// all new values from the old ones, and returns 0 to go on or 1 to end the orbit.
#include <cmath>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "generators/attractors.h"

namespace kal::attractor {

namespace {

// Holds the iteration formulas of the attractor types, one function per map, with fixed-point
// twins for some. A step reads its constants from the image's shared ImageCalc and changes only
// the worker's own state, so the orbit lives entirely in the worker between calls. The old
// coordinates are copied to locals first, because the assignments would otherwise feed new values
// into later formulas. Several two-dimensional maps store the old x in z.
double sign(double v) {
  return v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0);
}

// The real part of the function of slot k at the real value v.
double fn_real(const ImageCalc& ic, PixelWorker& wk, int slot, double v) {
  return ic.functions.floating[slot](ComplexD{v, 0}, wk.math).x;
}

// A fixed-point value divided by a small positive integer, truncated toward zero.
int32_t fixed_div_int(int32_t v, int32_t n) {
  return v == INT32_MIN ? static_cast<int32_t>(INT32_MIN / n) : v / n;
}

}  // namespace

// An Euler step, with adt, bdt and cdt standing where a coefficient times the step length belongs.
// From (1, 1, 1) with dt 0.02 and bdt 0.56, x stays 1 and y becomes 1 + 0.56 - 0.02 - 0.02 = 1.52.
int lorenz_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y, z = o.z;
  o.x = x + k.adt * (y - x);
  o.y = y + (k.bdt * x - k.dt * x * z - k.dt * y);
  o.z = z + (k.dt * x * y - k.cdt * z);
  return 0;
}

int lorenz_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  Arith& m = wk.math;
  const int32_t x = o.x_fixed, y = o.y_fixed, z = o.z_fixed;
  // Multiplying x by dt first serves both products below and, with a small dt, keeps them well
  // under the size of x * z or x * y.
  const int32_t xdt = m.mul(x, k.dt_fixed);
  o.x_fixed = fixed_add(x, m.mul(k.adt_fixed, fixed_sub(y, x)));
  o.y_fixed = fixed_add(
      y, fixed_sub(fixed_sub(m.mul(k.bdt_fixed, x), m.mul(xdt, z)), m.mul(k.dt_fixed, y)));
  o.z_fixed = fixed_add(z, fixed_sub(m.mul(xdt, y), m.mul(k.cdt_fixed, z)));
  return 0;
}

int rossler_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y, z = o.z;
  o.x = x - k.dt * (y + z);
  o.y = y + k.dt * x + k.adt * y;
  // Here c is subtracted from x before dt is applied, so it is used unscaled, unlike adt and bdt.
  o.z = z + k.bdt + k.dt * z * (x - k.c);
  return 0;
}

int rossler_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  Arith& m = wk.math;
  const int32_t x = o.x_fixed, y = o.y_fixed, z = o.z_fixed;
  // As in lorenz_step_fixed, the step length goes in first to keep the product with x - c small.
  const int32_t zdt = m.mul(z, k.dt_fixed);
  o.x_fixed = fixed_sub(x, m.mul(fixed_add(y, z), k.dt_fixed));
  o.y_fixed = fixed_add(y, fixed_add(m.mul(x, k.dt_fixed), m.mul(k.adt_fixed, y)));
  o.z_fixed = fixed_add(z, fixed_add(k.bdt_fixed, m.mul(zdt, fixed_sub(x, k.c_fixed))));
  return 0;
}

// With a 1.4 and b 0.3, the origin goes to (1, 0) and then to (-0.4, 0.3).
int henon_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  o.x = 1 + y - k.a * x * x;
  o.y = k.b * x;
  o.z = x;
  return 0;
}

int henon_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  Arith& m = wk.math;
  const int32_t x = o.x_fixed, y = o.y_fixed;
  // The constant 1 has to be taken in the worker's fixed-point format, hence fixed_one.
  o.x_fixed = fixed_sub(fixed_add(m.fixed.fixed_one, y), m.mul(k.a_fixed, m.mul(x, x)));
  o.y_fixed = m.mul(k.b_fixed, x);
  o.z_fixed = x;
  return 0;
}

int pickover_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y, z = o.z;
  o.x = std::sin(k.a * y) - z * std::cos(k.b * x);
  o.y = z * std::sin(k.c * x) - std::cos(k.d * y);
  // The sine keeps z within -1 to 1, so from the second step on x and y stay within -2 to 2.
  o.z = std::sin(x);
  return 0;
}

// Uses no constants: the origin goes to (1, 0), (2, 1) and (2, 2).
int gingerbread_step(const ImageCalc&, PixelWorker& wk) {
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  o.x = 1 - y + std::fabs(x);
  o.y = x;
  o.z = x;
  return 0;
}

int kamtorus_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  // After kam_length further steps the next orbit starts, farther out by b, at x = y = t / 3 with
  // z = t. The restarting call also takes a step, so with kam_length 2 each restarted orbit gets
  // three steps.
  if (o.kam_count++ >= k.kam_length) {
    o.kam_t += k.b;
    o.x = o.y = o.kam_t / 3;
    o.z = o.kam_t;
    o.kam_count = 0;
    if (!(o.kam_t <= k.c)) return 1;  // past the stop value (or no number): the image is done
  }
  // Rotates the point (x, y - x * x) by the angle whose cosine and sine were worked out
  // beforehand; z keeps t for the whole orbit.
  const double x = o.x, w = o.y - o.x * o.x;
  o.x = x * k.kam_cos - w * k.kam_sin;
  o.y = x * k.kam_sin + w * k.kam_cos;
  return 0;
}

int kamtorus_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  Arith& m = wk.math;
  if (o.kam_count++ >= k.kam_length) {
    // A step below the fixed-point resolution would start the same orbit for ever.
    if (k.b_fixed <= 0) return 1;
    o.kam_t_fixed = fixed_add(o.kam_t_fixed, k.b_fixed);
    o.x_fixed = o.y_fixed = fixed_div_int(o.kam_t_fixed, 3);
    o.z_fixed = o.kam_t_fixed;
    o.kam_count = 0;
    // Fixed-point values have no NaN, so a plain comparison is enough here.
    if (o.kam_t_fixed > k.c_fixed) return 1;
  }
  const int32_t x = o.x_fixed, w = fixed_sub(o.y_fixed, m.mul(o.x_fixed, o.x_fixed));
  o.x_fixed = fixed_sub(m.mul(x, k.kam_cos_fixed), m.mul(w, k.kam_sin_fixed));
  o.y_fixed = fixed_add(m.mul(x, k.kam_sin_fixed), m.mul(w, k.kam_cos_fixed));
  return 0;
}

int hopalong_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  // At x = 0 the sign is 0 and the root drops out: the origin goes to (0, a). The absolute value
  // keeps the root real.
  o.x = y - sign(x) * std::sqrt(std::fabs(k.b * x - k.c));
  o.y = k.a - x;
  o.z = x;
  return 0;
}

int chip_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  const double l1 = std::log(std::fabs(k.b * x - k.c)), l2 = std::log(std::fabs(k.c * x - k.b));
  // The arctangent stays below pi / 2 and the cosine within -1 to 1, so the new x differs from the
  // old y by less than pi / 2.
  o.x = y - sign(x) * std::cos(l1 * l1) * std::atan(l2 * l2);
  o.y = k.a - x;
  o.z = x;
  return 0;
}

int quadruptwo_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  const double l1 = std::log(std::fabs(k.b * x - k.c)), l2 = std::log(std::fabs(k.c * x - k.b));
  // Differs from chip_step only in the first factor: the sine of the plain logarithm in place of
  // the cosine of its square.
  o.x = y - sign(x) * std::sin(l1) * std::atan(l2 * l2);
  o.y = k.a - x;
  o.z = x;
  return 0;
}

int threeply_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  // The factors depending only on the constants come ready from the image, leaving one sine per
  // step.
  o.x = y - sign(x) * std::fabs(std::sin(x) * k.threeply_cos_b + k.c - x * k.threeply_sin_abc);
  o.y = k.a - x;
  o.z = x;
  return 0;
}

int martin_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  o.x = y - std::sin(x);
  o.y = k.a - x;
  o.z = x;
  return 0;
}

// An Euler step in which r is the distance from the z axis; dt multiplies the whole bracket, so
// the constants are used unscaled.
int lorenz3d1_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y, z = o.z, a = k.a, b = k.b;
  const double r = std::sqrt(x * x + y * y);
  o.x = x + k.dt * (-(a + 1) * x + (1 - a) * r + (a - b) * y + y * z);
  o.y = y + k.dt * ((a + b - z) * r - x * z - (a + 1) * y + (b - a) * x);
  o.z = z + k.dt * (y / 2 - k.c * z);
  return 0;
}

int lorenz3d3_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y, z = o.z, a = k.a, b = k.b;
  // u and 2xy are the real and imaginary parts of (x + iy) squared. Both are divided by 3r, so the
  // point must lie off the z axis.
  const double r = std::sqrt(x * x + y * y), u = x * x - y * y;
  o.x = x + k.dt * (((1 - a) * u + 2 * (a + b - z) * x * y) / (3 * r) +
                    ((a - b + z) * y - (a + 1) * x) / 3);
  o.y = y + k.dt * (((a + b - z) * u + 2 * (a - 1) * x * y) / (3 * r) +
                    ((b - a - z) * x - (a + 1) * y) / 3);
  o.z = z + k.dt * ((3 * x * x - y * y) * y / 2 - k.c * z);
  return 0;
}

int lorenz3d4_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y, z = o.z, a = k.a, b = k.b;
  // Twice the squared distance from the z axis, the common divisor of the x and y formulas.
  const double s2 = 2 * (x * x + y * y);
  o.x = x + k.dt *
                ((2 * a + b - z) * x * x * y + (a - 2) * x * y * y - a * x * x * x +
                 (z - b) * y * y * y) /
                s2;
  o.y = y + k.dt *
                ((z - 2 * a - b) * x * y * y + (a - 2) * x * x * y - a * y * y * y +
                 (b - z) * x * x * x) /
                s2;
  o.z = z + k.dt * (2 * x * y * (x * x - y * y) - k.c * z);
  return 0;
}

int icons_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  const double zz = x * x + y * y;
  // P = w^(n-1) by repeated multiplication from degree 3 on, P = w below.
  double px = x, py = y;
  // Degree 5 runs the loop three times and ends with the fourth power; degree 2 or less skips it.
  // t holds the new real part back until py has used the old one.
  for (int i = 2; k.icon_degree >= 3 && i < k.icon_degree; ++i) {
    const double t = px * x - py * y;
    py = px * y + py * x;
    px = t;
  }
  // px * x - py * y is the real part of P * w, that is of w to the power of the degree.
  const double p = k.icon_lambda + k.icon_alpha * zz + k.icon_beta * (px * x - py * y);
  // The gamma terms add the conjugate of P, hence the minus sign before py in the next line.
  o.x = p * x + k.icon_gamma * px - k.icon_omega * y;
  o.y = p * y - k.icon_gamma * py + k.icon_omega * x;
  o.z = zz;
  return 0;
}

int latoocarfian_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  // The four function slots are used in a fixed order: 0 and 1 for x, 2 and 3 for y.
  o.x = fn_real(ic, wk, 0, k.b * y) + k.c * fn_real(ic, wk, 1, k.b * x);
  o.y = fn_real(ic, wk, 2, k.a * x) + k.d * fn_real(ic, wk, 3, k.a * y);
  return 0;
}

int mandelcloud_step(const ImageCalc&, PixelWorker& wk) {
  AttractorOrbit& o = wk.attractor;
  const double x = o.x, y = o.y;
  // The limit applies to the squared distance, before the step: (1.2, 0.9) gives 2.25 and ends the
  // orbit. The negated test also ends it on NaN.
  if (!(x * x + y * y <= 2)) return 1;
  o.x = x * x - y * y + o.cloud_c.x;
  o.y = 2 * x * y + o.cloud_c.y;
  return 0;
}

int dynamic_step(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  const double x = o.x;
  double y = o.y;
  const double y_new = y + k.dt * std::sin(x + k.a * fn_real(ic, wk, 0, k.b * x));
  // With euler_step set, x is computed from the new y; otherwise both coordinates come from the
  // old point. y_new is stored either way.
  if (k.euler_step != 0) y = y_new;
  o.x = x - k.dt * std::sin(y + k.a * fn_real(ic, wk, 0, k.b * y));
  o.y = y_new;
  return 0;
}

}  // namespace kal::attractor
