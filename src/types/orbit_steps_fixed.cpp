// The fixed-point orbit steps: the formulas of the floating-point rows in 32-bit fixed point
// with fixed_shift fraction bits, with the guards and fall-backs that differ from the twins.
#include <cmath>

#include "core/complex_math.h"
#include "core/function_table.h"
#include "core/orbit_constants.h"
#include "types/bailout.h"
#include "types/orbit_steps.h"
#include "types/type_hooks.h"

namespace kal {

namespace {

// The truncation of the older releases' conversion: a value beyond 32 bits (or not a number)
// gives the processor's "integer indefinite", the most negative value.
int32_t truncate_as_processor(double v) {
  // The test is written in the negative so that a NaN, which fails both comparisons, also yields
  // INT32_MIN. The open bounds admit each value whose truncation still fits: 2147483647.9 passes
  // and becomes 2147483647, while 2147483648.0 is turned away. The test must come before the cast,
  // because converting an out-of-range double to int32_t is undefined.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Images up to these releases were made without the 4.0 guard of fn(ic, z*z) and with the
// fall-back result divided rather than multiplied by fixed_one.
constexpr int16_t R_FN_ZSQR_GUARD = 1900;
constexpr int32_t FOUR_AT_16_BITS = 0x40000;
constexpr int32_t EIGHT_AT_16_BITS = 0x80000;

int32_t one(const Arith& m) {
  return m.fixed.fixed_one;
}

// The slot is an index from 0 into the functions chosen for the image and is not range-checked
// here. An overflow inside the function shows up in m, which some callers examine straight after
// the call.
ComplexL fn(const ImageCalc& ic, Arith& m, int slot, ComplexL z) {
  return ic.functions.fixed[slot](z, m);
}

ComplexL complex_mul(ComplexL a, ComplexL b, Arith& m) {
  return fixed_complex_multiply(a, b, m);
}
ComplexL complex_add_l(ComplexL a, ComplexL b) {
  return fixed_complex_add(a, b);
}

// The unsigned result has room for 2147483648, the magnitude of the most negative value, so
// comparisons made with it must stay unsigned too.
uint32_t mag(int32_t v) {
  return fixed_magnitude(v);
}

// Gives w^2 as (x^2 - y^2, 2xy). The doubling comes from shifting the product one bit less: at 16
// fraction bits 1.5 * 2.0 is 98304 * 131072, and a shift by 15 gives 393216, which is 6.0.
ComplexL square(ComplexL w, Arith& m) {
  return {fixed_sub(m.mul(w.x, w.x), m.mul(w.y, w.y)), m.mul(w.x, w.y, m.fixed.shift_less_1)};
}

// e^x (cos y + i sin y) from the 16.16 routines, at fixed_shift fraction bits.
ComplexL fixed_exp_of(ComplexL z, Arith& m) {
  // The arguments lose their bits beyond 16 fraction bits here. The product of two 16.16 numbers
  // has 32 fraction bits, and the shift by shift_rest takes it back to fixed_shift.
  const int shift16 = m.fixed.shift_less_16;
  const int32_t e = fixed_exp(z.x >> shift16, m.overflow);
  const SinCosL sc = fixed_sincos(z.y >> shift16);
  return {m.mul(e, sc.c, m.fixed.shift_rest), m.mul(e, sc.s, m.fixed.shift_rest)};
}

// The floating-point twin's step run once on the fixed-point orbit, its result brought back.
int float_fallback(const ImageCalc& ic, PixelWorker& wk, OrbitStepFn float_step) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  // The flag that led here belongs to the abandoned fixed-point result, so it is cleared before
  // the step is redone.
  m.overflow = 0;
  s.orbit_old = {double_from_fixed(s.orbit_old_fixed.x, m.fixed),
                 double_from_fixed(s.orbit_old_fixed.y, m.fixed)};
  // The float steps take the squares of the old point from these fields instead of computing them,
  // so they must match orbit_old before the call.
  s.temp_sqr_x = s.orbit_old.x * s.orbit_old.x;
  s.temp_sqr_y = s.orbit_old.y * s.orbit_old.y;
  // The limit is put back after the call, so the fall-back leaves it unchanged. The float step's
  // own verdict is dropped: the fixed-point test at the end decides with the converted point.
  const double saved_limit = s.escape_limit;
  float_step(ic, wk);
  s.escape_limit = saved_limit;
  // At 16 fraction bits a result of 2.5 becomes 163840 in the first branch, but 2.5 / 65536
  // truncates to 0 in the second. Release 1900 itself takes the first branch.
  if (ic.desc.image_release >= R_FN_ZSQR_GUARD)
    s.orbit_new_fixed = {fixed_from_double(s.orbit_new.x, m.fixed),
                         fixed_from_double(s.orbit_new.y, m.fixed)};
  else
    s.orbit_new_fixed = {truncate_as_processor(s.orbit_new.x / m.fixed.fixed_one_double),
                         truncate_as_processor(s.orbit_new.y / m.fixed.fixed_one_double)};
  return fixed_bailout_test(ic, wk);
}

}  // namespace

// ---- Quadratic and polynomial family ----

int quadratic_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  // Like the other steps, this returns nonzero to end the orbit and 0 to go on. The squares of the
  // old point must already be in temp_sqr_x_fixed and temp_sqr_y_fixed, which the test at the end
  // of the previous step refreshes.
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new_fixed.x = fixed_add(fixed_sub(s.temp_sqr_x_fixed, s.temp_sqr_y_fixed), s.c_fixed.x);
  s.orbit_new_fixed.y =
      fixed_add(m.mul(s.orbit_old_fixed.x, s.orbit_old_fixed.y, m.fixed.shift_less_1), s.c_fixed.y);
  return fixed_bailout_test(ic, wk);
}

// Computes c * (z - z^2), which is c z (1 - z), with one complex product after the subtraction.
int lambda_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL z2 = fixed_square_of_old(s, m);
  const ComplexL t{fixed_sub(s.orbit_old_fixed.x, z2.x), fixed_sub(s.orbit_old_fixed.y, z2.y)};
  s.orbit_new_fixed = complex_mul(s.c_fixed, t, m);
  return fixed_bailout_test(ic, wk);
}

int mandel4_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new_fixed = fixed_square_of_old(s, m);
  // This test does more than look for escape: the second squaring reads the old point, so it
  // relies on a passing test having stored z^2 there along with its squares. Without it the step
  // would square z twice over and give z^2 + c instead of z^4 + c.
  if (fixed_bailout_test(ic, wk)) return 1;
  s.orbit_new_fixed = complex_add_l(fixed_square_of_old(s, m), s.c_fixed);
  return fixed_bailout_test(ic, wk);
}

// Adds the point before the old one to z^2 + c; temp_z_fixed carries that earlier point from step
// to step.
int manowar_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  // The old point is copied first because the bailout test may replace it, and it must become the
  // earlier point of the next step.
  const ComplexL z = s.orbit_old_fixed;
  s.orbit_new_fixed =
      complex_add_l(complex_add_l(fixed_square_of_old(s, m), s.temp_z_fixed), s.c_fixed);
  s.temp_z_fixed = z;
  return fixed_bailout_test(ic, wk);
}

int spider_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new_fixed = complex_add_l(fixed_square_of_old(s, m), s.temp_z_fixed);
  // The added term changes with the orbit: it becomes half of itself plus the new point, so the
  // new point has to be computed first. The right shift rounds downwards, so a raw -3 halves to
  // -2.
  s.temp_z_fixed = {fixed_add(s.temp_z_fixed.x >> 1, s.orbit_new_fixed.x),
                    fixed_add(s.temp_z_fixed.y >> 1, s.orbit_new_fixed.y)};
  return fixed_bailout_test(ic, wk);
}

// Computes k z^2 + c, where the factor k stays in temp_z_fixed and is not altered by the step.
int velds_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new_fixed =
      complex_add_l(complex_mul(s.temp_z_fixed, fixed_square_of_old(s, m), m), s.c_fixed);
  return fixed_bailout_test(ic, wk);
}

int zpower_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  ComplexL w;
  // A nonzero result from the power routine ends the orbit at once, before w is used;
  // orbit_new_fixed then still holds the previous point.
  if (fixed_int_power(s.orbit_old_fixed, k.int_exponent, w, m) != 0) return 1;
  s.orbit_new_fixed = complex_add_l(w, s.c_fixed);
  return fixed_bailout_test(ic, wk);
}

int complex_zpower_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // The power itself is taken in floating point; only the addition of c and the escape test are
  // done in fixed point.
  const ComplexD z{double_from_fixed(s.orbit_old_fixed.x, m.fixed),
                   double_from_fixed(s.orbit_old_fixed.y, m.fixed)};
  const ComplexD w = complex_power(z, k.param2, wk.math.compat);
  // The bound is the largest magnitude that fits a 32-bit word at this scale, just under 32768 at
  // 16 fraction bits and just under 4 at 29.
  const double limit = 2147483647.0 / m.fixed.fixed_one_double;
  // The negated comparisons also catch NaN. They must precede the casts below, which are undefined
  // for values that do not fit; the overflow flag tells the caller why the orbit ended.
  if (!(std::fabs(w.x) < limit) || !(std::fabs(w.y) < limit)) {
    m.overflow = 1;
    return 1;
  }
  const ComplexL wl{static_cast<int32_t>(w.x * m.fixed.fixed_one_double),
                    static_cast<int32_t>(w.y * m.fixed.fixed_one_double)};
  s.orbit_new_fixed = complex_add_l(wl, s.c_fixed);
  return fixed_bailout_test(ic, wk);
}

namespace {
// The two powers of z in a phoenix step: high stands alone, low is multiplied by the first
// parameter.
struct PhoenixPowersL {
  ComplexL high, low;
};
// After the loop w is z^phoenix_loops, or z itself for a count of 1 or less. With a count of 3, a
// degree of 2 or more gives z^4 and z^3, and any other degree gives z^5 and z^3. Degree 0 does not
// arrive here, as both callers handle it themselves.
PhoenixPowersL phoenix_powers(const OrbitConstants& c, ComplexL z, ComplexL z2, Arith& m) {
  ComplexL w = z;
  for (int i = 1; i < c.phoenix_loops; ++i) w = complex_mul(w, z, m);
  if (c.phoenix_degree >= 2) return {complex_mul(w, z, m), w};
  return {complex_mul(w, z2, m), w};
}
}  // namespace

int phoenix_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const ComplexL z2 = fixed_square_of_old(s, m);
  // The point before the old one is copied now because prev_z_fixed is overwritten further down.
  const ComplexL y = s.prev_z_fixed;
  const ComplexL c = s.c_fixed;
  // The parts of c serve as two separate real parameters: c.x is added to the real part or scales
  // the low power, and c.y scales the earlier point. That is why c.y multiplies both parts of y
  // instead of taking part in a complex product.
  if (k.phoenix_degree == 0) {
    s.orbit_new_fixed = {fixed_add(fixed_add(z2.x, c.x), m.mul(c.y, y.x)),
                         fixed_add(z2.y, m.mul(c.y, y.y))};
  } else {
    const PhoenixPowersL p = phoenix_powers(k, s.orbit_old_fixed, z2, m);
    s.orbit_new_fixed = {fixed_add(fixed_add(p.high.x, m.mul(c.x, p.low.x)), m.mul(c.y, y.x)),
                         fixed_add(fixed_add(p.high.y, m.mul(c.x, p.low.y)), m.mul(c.y, y.y))};
  }
  // This must happen before the bailout test, which may move the new point into orbit_old_fixed.
  s.prev_z_fixed = s.orbit_old_fixed;
  return fixed_bailout_test(ic, wk);
}

// The same recurrence as phoenix_step_fixed, but with two complex parameters, c and param2, so the
// scalings become complex products.
int phoenixcplx_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const ComplexL z2 = fixed_square_of_old(s, m);
  const ComplexL py = complex_mul(k.param2_fixed, s.prev_z_fixed, m);
  if (k.phoenix_degree == 0) {
    s.orbit_new_fixed = complex_add_l(complex_add_l(z2, s.c_fixed), py);
  } else {
    const PhoenixPowersL p = phoenix_powers(k, s.orbit_old_fixed, z2, m);
    s.orbit_new_fixed = complex_add_l(complex_add_l(p.high, complex_mul(s.c_fixed, p.low, m)), py);
  }
  s.prev_z_fixed = s.orbit_old_fixed;
  return fixed_bailout_test(ic, wk);
}

// ---- Barnsley family ----

int barnsley1_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL z = s.orbit_old_fixed;
  // The point is shifted by 1 towards the imaginary axis before the product with c; x = 0 counts
  // as the right-hand side and goes to -1.
  const ComplexL t{z.x >= 0 ? fixed_sub(z.x, one(m)) : fixed_add(z.x, one(m)), z.y};
  s.orbit_new_fixed = complex_mul(t, s.c_fixed, m);
  return fixed_bailout_test(ic, wk);
}

int barnsley2_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL z = s.orbit_old_fixed;
  // The side is chosen by the sign of the imaginary part of z * c, not by that of x; zero counts
  // as right.
  const bool right = fixed_add(m.mul(z.x, s.c_fixed.y), m.mul(z.y, s.c_fixed.x)) >= 0;
  const ComplexL t{right ? fixed_sub(z.x, one(m)) : fixed_add(z.x, one(m)), z.y};
  s.orbit_new_fixed = complex_mul(t, s.c_fixed, m);
  return fixed_bailout_test(ic, wk);
}

int barnsley3_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL z = s.orbit_old_fixed;
  // Both cases share z^2 - 1. For x at or below 0 the real number x times c is added as well,
  // which at x = 0 changes nothing.
  const int32_t re = fixed_sub(fixed_sub(s.temp_sqr_x_fixed, s.temp_sqr_y_fixed), one(m));
  const int32_t im = m.mul(z.x, z.y, m.fixed.shift_less_1);
  if (z.x > 0)
    s.orbit_new_fixed = {re, im};
  else
    s.orbit_new_fixed = {fixed_add(re, m.mul(s.c_fixed.x, z.x)),
                         fixed_add(im, m.mul(s.c_fixed.y, z.x))};
  return fixed_bailout_test(ic, wk);
}

// ---- Function family ----

int lambdafn_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const uint32_t limit = static_cast<uint32_t>(k.fn_limit_fixed);
  // Both parts are tested before the function is called, because its result could leave the
  // fixed-point range. A part equal to the limit already ends the orbit.
  if (mag(s.orbit_old_fixed.x) >= limit || mag(s.orbit_old_fixed.y) >= limit) return 1;
  s.orbit_new_fixed = complex_mul(s.c_fixed, fn(ic, m, 0, s.orbit_old_fixed), m);
  return fixed_bailout_test(ic, wk);
}

int lambdafn_sine_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // Only y is tested: sine and cosine of a complex number grow exponentially with |y| but merely
  // oscillate in x.
  if (mag(s.orbit_old_fixed.y) >= static_cast<uint32_t>(k.fn_limit_fixed)) return 1;
  s.orbit_new_fixed = complex_mul(s.c_fixed, fn(ic, m, 0, s.orbit_old_fixed), m);
  return fixed_bailout_test(ic, wk);
}

int lambdafn_hyper_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // The mirror case of the sine step: hyperbolic functions grow with |x| and oscillate in y.
  if (mag(s.orbit_old_fixed.x) >= static_cast<uint32_t>(k.fn_limit_fixed)) return 1;
  s.orbit_new_fixed = complex_mul(s.c_fixed, fn(ic, m, 0, s.orbit_old_fixed), m);
  return fixed_bailout_test(ic, wk);
}

int lambdafn_exp_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL z = s.orbit_old_fixed;
  // The products are formed in 64 bits because they can pass 32 bits: at 24 fraction bits 1000 *
  // 16777216 is about 1.7e10. In such a case the test on that part cannot fire, since no 32-bit
  // magnitude reaches the bound.
  const int64_t limit_y = int64_t{1000} * one(m), limit_x = int64_t{8} * one(m);
  if (mag(z.y) >= limit_y || mag(z.x) >= limit_x) return 1;
  const SinCosL sc = fixed_sincos(z.y >> m.fixed.shift_less_16);
  // An x at or beyond the escape limit ends the orbit early only while cos y is positive. With a
  // zero or negative cosine the step is still computed and judged by the usual test.
  if (z.x >= ic.state.escape_limit_fixed && sc.c > 0) return 1;
  s.orbit_new_fixed = complex_mul(s.c_fixed, fixed_exp_of(z, m), m);
  return fixed_bailout_test(ic, wk);
}

int fn_plus_zsqrd_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL w = fn(ic, m, 0, s.orbit_old_fixed);
  s.orbit_new_fixed = complex_add_l(complex_add_l(w, fixed_square_of_old(s, m)), s.c_fixed);
  return fixed_bailout_test(ic, wk);
}

int fn_plus_exp_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL z = s.orbit_old_fixed;
  // The exponential is the reason for this test ahead of the step. It compares raw words, and a
  // part exactly equal to the bound still goes on.
  if (mag(z.x) > EIGHT_AT_16_BITS || mag(z.y) > EIGHT_AT_16_BITS) return 1;
  const ComplexL w = fn(ic, m, 0, z);
  s.orbit_new_fixed = complex_add_l(complex_add_l(w, fixed_exp_of(z, m)), s.c_fixed);
  return fixed_bailout_test(ic, wk);
}

int fn_z_plus_fn_pix_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  // The second term does not depend on z, so it is kept in temp_z_fixed, which must be filled
  // before the orbit starts and is left alone here.
  s.orbit_new_fixed = complex_add_l(fn(ic, m, 0, s.orbit_old_fixed), s.temp_z_fixed);
  return fixed_bailout_test(ic, wk);
}

int fn_plus_fn_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const ComplexL a = complex_mul(k.param1_fixed, fn(ic, m, 0, s.orbit_old_fixed), m);
  const ComplexL b = complex_mul(k.param2_fixed, fn(ic, m, 1, s.orbit_old_fixed), m);
  s.orbit_new_fixed = complex_add_l(a, b);
  return fixed_bailout_test(ic, wk);
}

int fn_plus_zsqr_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const ComplexL a = complex_mul(k.param1_fixed, fn(ic, m, 0, s.orbit_old_fixed), m);
  // The square takes the place of the call through slot 1 and reuses the stored squares of the old
  // point, so those must be current.
  const ComplexL b = complex_mul(k.param2_fixed, fixed_square_of_old(s, m), m);
  s.orbit_new_fixed = complex_add_l(a, b);
  return fixed_bailout_test(ic, wk);
}

int fn_times_fn_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL a = fn(ic, m, 0, s.orbit_old_fixed);
  const ComplexL b = fn(ic, m, 1, s.orbit_old_fixed);
  s.orbit_new_fixed = complex_mul(a, b, m);
  // An overflow in either function or in the product does not end the orbit: the whole step is
  // redone in floating point from the same old point.
  if (m.overflowed()) return float_fallback(ic, wk, fn_times_fn_step);
  return fixed_bailout_test(ic, wk);
}

int fn_z_plus_z_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  const ComplexL z = s.orbit_old_fixed;
  // The order is (P1 * fn(z)) * z. Regrouping the products can change the rounding and the place
  // where an overflow occurs.
  const ComplexL a = complex_mul(complex_mul(k.param1_fixed, fn(ic, m, 0, z), m), z, m);
  s.orbit_new_fixed = complex_add_l(a, complex_mul(k.param2_fixed, z, m));
  return fixed_bailout_test(ic, wk);
}

int sqr_fn_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new_fixed = square(fn(ic, m, 0, s.orbit_old_fixed), m);
  return fixed_bailout_test(ic, wk);
}

int sqr_inv_fn_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL w = fn(ic, m, 0, s.orbit_old_fixed);
  // The reciprocal is formed as the conjugate over |w|^2. The divisor can be zero for a w that is
  // not: at 16 fraction bits a raw part of 64 squares to 4096 / 65536, which vanishes. The orbit
  // then ends with the overflow flag set, before either division.
  const int32_t d = fixed_add(m.mul(w.x, w.x), m.mul(w.y, w.y));
  if (d == 0) {
    m.overflow = 1;
    return 1;
  }
  const ComplexL r{m.div(w.x, d), fixed_negate(m.div(w.y, d))};
  s.orbit_new_fixed = square(r, m);
  return fixed_bailout_test(ic, wk);
}

int fn_zsqr_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL w = fixed_square_of_old(s, m);
  // A square beyond the guard skips the function and only raises the flag, so orbit_new_fixed is
  // not yet valid at that point; the fall-back below supplies it. Images of release 1900 and
  // earlier call the function whatever the size of the square.
  if (ic.desc.image_release > R_FN_ZSQR_GUARD &&
      (mag(w.x) > FOUR_AT_16_BITS || mag(w.y) > FOUR_AT_16_BITS))
    m.overflow = 1;
  else
    s.orbit_new_fixed = fn(ic, m, 0, w);
  if (m.overflowed()) return float_fallback(ic, wk, fn_zsqr_step);
  return fixed_bailout_test(ic, wk);
}

int lambda_fnfn_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // The sum is widened to 64 bits so that two large squares cannot wrap to a negative number and
  // pick the wrong function.
  const int64_t mag2 = int64_t{s.temp_sqr_x_fixed} + s.temp_sqr_y_fixed;
  // The threshold P2.x is scaled to the same fixed-point units. With P2.x = 4 at 16 fraction bits
  // it is 262144; the point (1, 1) has the sum 131072 and takes slot 0. A sum equal to the
  // threshold takes slot 1.
  const bool inner = mag2 < saturate_to_int64(k.param2.x * m.fixed.fixed_one_double, INT64_MIN);
  s.orbit_new_fixed = complex_mul(s.c_fixed, fn(ic, m, inner ? 0 : 1, s.orbit_old_fixed), m);
  return fixed_bailout_test(ic, wk);
}

int julia_fnfn_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& k = ic.constants;
  // The function is chosen as in lambda_fnfn_step_fixed, from the stored squares of the old point;
  // here c is added instead of multiplied.
  const int64_t mag2 = int64_t{s.temp_sqr_x_fixed} + s.temp_sqr_y_fixed;
  const bool inner = mag2 < saturate_to_int64(k.param2.x * m.fixed.fixed_one_double, INT64_MIN);
  s.orbit_new_fixed = complex_add_l(fn(ic, m, inner ? 0 : 1, s.orbit_old_fixed), s.c_fixed);
  return fixed_bailout_test(ic, wk);
}

int veldsmandelpwr_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  s.orbit_new_fixed =
      complex_add_l(complex_mul(s.temp_z_fixed, fn(ic, m, 0, s.orbit_old_fixed), m), s.c_fixed);
  return fixed_bailout_test(ic, wk);
}

int zubs_error_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL w = fn(ic, m, 0, s.orbit_old_fixed);
  const ComplexL kk = s.temp_z_fixed;
  const int32_t a = fixed_sub(m.mul(kk.x, w.x), m.mul(kk.y, w.y));
  // The second part is built from the finished a, so these two lines cannot be swapped. With kk =
  // (2, 1) and w = (3, 4), a is 6 - 4 = 2 and b is 1 * 2 - 2 * 4 = -6.
  const int32_t b = fixed_sub(m.mul(kk.y, a), m.mul(kk.x, w.y));
  s.orbit_new_fixed = {fixed_add(a, s.c_fixed.x), fixed_add(b, s.c_fixed.y)};
  return fixed_bailout_test(ic, wk);
}

// ---- Popcorn ----

namespace {

// A function application whose overflow is replaced by 1.
ComplexL popcorn_fn(const ImageCalc& ic, Arith& m, int slot, ComplexL z) {
  const ComplexL r = fn(ic, m, slot, z);
  if (!m.overflowed()) return r;
  // Clearing the flag lets the next function call be judged on its own. An overflow flagged while
  // the argument was being scaled also leads here.
  m.overflow = 0;
  return {one(m), 0};
}

ComplexL times_real(ComplexL c, int32_t v, Arith& m) {
  return {m.mul(c.x, v), m.mul(c.y, v)};
}

// The escape test of the popcorn steps; the older step tests only the magnitude, and when
// it plots its point the x^2 of that test is the one left from before.
int popcorn_finish_fixed(const ImageCalc& ic, PixelWorker& wk, bool old_step) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const bool plots = popcorn_plots(wk);
  if (plots) {
    s.orbit_new = {double_from_fixed(s.orbit_new_fixed.x, m.fixed),
                   double_from_fixed(s.orbit_new_fixed.y, m.fixed)};
    // The point is plotted before the tests, so the point that escapes is drawn as well.
    popcorn_plot(ic, wk, s.orbit_new);
    s.orbit_old_fixed = s.orbit_new_fixed;
  }
  if (!(old_step && plots)) s.temp_sqr_x_fixed = m.mul(s.orbit_new_fixed.x, s.orbit_new_fixed.x);
  s.temp_sqr_y_fixed = m.mul(s.orbit_new_fixed.y, s.orbit_new_fixed.y);
  s.magnitude_fixed = fixed_add(s.temp_sqr_x_fixed, s.temp_sqr_y_fixed);
  // A sum of squares can be negative only after wrapping round, so a negative magnitude counts as
  // an escape.
  if (s.magnitude_fixed >= ic.state.escape_limit_fixed || s.magnitude_fixed < 0) return 1;
  const uint32_t limit = static_cast<uint32_t>(ic.constants.fn_limit_fixed);
  if (!old_step && (mag(s.orbit_new_fixed.x) > limit || mag(s.orbit_new_fixed.y) > limit)) return 1;
  s.orbit_old_fixed = s.orbit_new_fixed;
  return 0;
}

// sin(v) at fixed_shift bits from the 16.16 routine.
int32_t sin_of(int32_t v, const FixedPointState& fp) {
  const SinCosL sc = fixed_sincos(v >> fp.shift_less_16);
  // The shift goes through an unsigned type because the sine may be negative. The low
  // shift_less_16 bits of the result are zero.
  return static_cast<int32_t>(static_cast<uint32_t>(sc.s) << fp.shift_less_16);
}
int32_t tan_of(int32_t v, Arith& m) {
  const SinCosL sc = fixed_sincos(v >> m.fixed.shift_less_16);
  // The quotient is asked for with 16 fraction bits, matching the sine and cosine, and is then
  // widened like the sine.
  const int32_t t = m.div(sc.s, sc.c, 16);
  return static_cast<int32_t>(static_cast<uint32_t>(t) << m.fixed.shift_less_16);
}

}  // namespace

int popcorn_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const OrbitConstants& c = ic.constants;
  // popcorn_fn replaces its result whenever the flag is set, so a flag left over from earlier
  // would spoil the first function value.
  m.overflow = 0;
  const int32_t x = s.orbit_old_fixed.x, y = s.orbit_old_fixed.y;
  ComplexL t = popcorn_fn(ic, m, 1, times_real(c.param2_fixed, y, m));
  t.x = fixed_add(t.x, y);
  const ComplexL a = complex_mul(c.param1_fixed, popcorn_fn(ic, m, 0, t), m);
  t = popcorn_fn(ic, m, 3, times_real(c.param2_fixed, x, m));
  t.x = fixed_add(t.x, x);
  const ComplexL b = complex_mul(c.param1_fixed, popcorn_fn(ic, m, 2, t), m);
  // Both coordinates use the x and y read at the start. The imaginary parts enter crosswise, b.y
  // into x and a.y into y; when they are zero this is x - a.x, y - b.x.
  s.orbit_new_fixed = {fixed_sub(fixed_sub(x, a.x), b.y), fixed_sub(fixed_sub(y, b.x), a.y)};
  return popcorn_finish_fixed(ic, wk, false);
}

// x - h sin(y + tan 3y), y - h sin(x + tan 3x); the two forms differ only in their escape test.
int popcorn_sin_tan_step_fixed(const ImageCalc& ic, PixelWorker& wk, bool old_step) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  m.overflow = 0;
  const int32_t h = ic.constants.param1_fixed.x;
  const int32_t x = s.orbit_old_fixed.x, y = s.orbit_old_fixed.y;
  const int32_t sy = sin_of(fixed_add(y, tan_of(fixed_add(fixed_add(y, y), y), m)), m.fixed);
  const int32_t sx = sin_of(fixed_add(x, tan_of(fixed_add(fixed_add(x, x), x), m)), m.fixed);
  // The tangent can overflow near its poles. That is discarded here, so only the two final
  // products can leave the flag set.
  m.overflow = 0;
  s.orbit_new_fixed = {fixed_sub(x, m.mul(h, sy)), fixed_sub(y, m.mul(h, sx))};
  return popcorn_finish_fixed(ic, wk, old_step);
}

int popcorn_classic_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  return popcorn_sin_tan_step_fixed(ic, wk, false);
}

int popcorn_old_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  return popcorn_sin_tan_step_fixed(ic, wk, true);
}

// ---- Other types ----

int sierpinski_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL z = s.orbit_old_fixed;
  s.orbit_new_fixed = {fixed_add(z.x, z.x), fixed_add(z.y, z.y)};
  const int32_t half = one(m) / 2;
  // y is examined first and at most one coordinate is reduced: (0.75, 0.75) doubles to (1.5, 1.5)
  // and becomes (1.5, 0.5). A coordinate of exactly one half is not reduced.
  if (z.y > half)
    s.orbit_new_fixed.y = fixed_sub(s.orbit_new_fixed.y, one(m));
  else if (z.x > half)
    s.orbit_new_fixed.x = fixed_sub(s.orbit_new_fixed.x, one(m));
  return fixed_bailout_test(ic, wk);
}

int unity_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const int32_t x = s.orbit_old_fixed.x, y = s.orbit_old_fixed.y;
  const int32_t r = fixed_add(m.mul(x, x), m.mul(y, y));
  const int32_t two = 2 * one(m);
  // The orbit ends when |z|^2 exceeds 2 or lies within min_delta of 1, the unit circle.
  if (r > two || mag(fixed_sub(r, one(m))) < static_cast<uint32_t>(ic.state.min_delta_fixed))
    return 1;
  const int32_t f = fixed_sub(two, r);
  // The new x is made from the new y, so the order matters. From (0.5, 0.5), r is 0.5 and f is
  // 1.5, which gives y = 0.75 and x = 1.125.
  s.orbit_new_fixed.y = m.mul(f, x);
  s.orbit_new_fixed.x = m.mul(f, s.orbit_new_fixed.y);
  // No bailout test is called here, so the step moves the point on itself.
  s.orbit_old_fixed = s.orbit_new_fixed;
  return 0;
}

}  // namespace kal
