// Complex logarithm, exponential, powers, square roots, inverse functions and the real
// trigonometric and hyperbolic pairs.
#include "core/complex_math.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace kal {
namespace {

// Large but finite: the square of 1.0e300 is already infinite, so a magnitude taken from this
// quotient exceeds any finite limit.
constexpr double DIVIDE_BY_ZERO = 1.0e300;
constexpr double RECIPROCAL_OF_ZERO = 1.0e10;

ComplexD add(ComplexD a, ComplexD b) {
  return {a.x + b.x, a.y + b.y};
}
ComplexD sub(ComplexD a, ComplexD b) {
  return {a.x - b.x, a.y - b.y};
}
// Swaps the parts instead of calling complex_multiply with (0, 1), whose products with 0 would
// turn an infinite part into a NaN.
ComplexD times_i(ComplexD z) {
  return {-z.y, z.x};
}
ComplexD times_minus_i(ComplexD z) {
  return {z.y, -z.x};
}

// Both parts +0.0 or positive and below 2^-1026: the sign, the exponent and the top four
// fraction bits are all clear.
bool is_log_zero(ComplexD z) {
  // The shift keeps the sign bit, so a part of -0.0 fails this test although it would pass a
  // comparison with 0.
  return (std::bit_cast<uint64_t>(z.x) >> 48) == 0 && (std::bit_cast<uint64_t>(z.y) >> 48) == 0;
}

// z^n for n >= 0 (n is widened so that the power of -32768 can be formed).
ComplexD power_up(ComplexD z, int n) {
  // t runs through z, z^2, z^4 and so on, and r collects those whose bit is set in n. For n = 5, r
  // starts as z, skips z^2 and takes z^4. For n = 0 the result is 1, even for a zero base.
  ComplexD t = z;
  ComplexD r = (n & 1) ? z : ComplexD{1, 0};
  for (n >>= 1; n != 0; n >>= 1) {
    t = {t.x * t.x - t.y * t.y, t.x * 2 * t.y};
    if (n & 1) r = {r.x * t.x - r.y * t.y, r.x * t.y + r.y * t.x};
  }
  return r;
}

// z^n for n >= 0 with the overflow test of each squaring.
void fixed_power_up(ComplexL z, int n, ComplexL& result, Arith& m) {
  // An indication left by earlier arithmetic would otherwise end the loop at its first squaring.
  m.clear_overflow();
  ComplexL t = z;
  ComplexL r = (n & 1) ? z : ComplexL{m.fixed.fixed_one, 0};
  n >>= 1;
  while (n != 0) {
    // The new real part waits in tx because the next line still needs the old t.x.
    const int32_t tx = fixed_sub(m.mul(t.x, t.x), m.mul(t.y, t.y));
    t.y = m.mul(t.x, t.y, m.fixed.shift_less_1);
    // On overflow r keeps the product formed so far, and the indication stays set for the caller.
    if (m.overflowed()) break;
    t.x = tx;
    if (n & 1) {
      r = {fixed_sub(m.mul(t.x, r.x), m.mul(t.y, r.y)),
           fixed_add(m.mul(r.y, t.x), m.mul(t.y, r.x))};
    }
    n >>= 1;
  }
  result = r;
}

}  // namespace

ComplexD complex_divide_by_zero(int16_t& overflow) {
  overflow = 1;
  return {DIVIDE_BY_ZERO, DIVIDE_BY_ZERO};
}

ComplexD complex_log(ComplexD z) {
  if (is_log_zero(z)) return {0, 0};
  // The squares in extended precision, as the coprocessor forms them: no underflow for tiny z
  // and no overflow for huge z.
  const long double x = z.x;
  const long double y = z.y;
  // log2 of |z|^2 times half of ln 2 is ln|z|: for |z| = 2, log2(4) = 2 gives ln 2.
  const long double re = (std::numbers::ln2_v<long double> / 2) * std::log2(x * x + y * y);
  return {static_cast<double>(re), std::atan2(z.y, z.x)};
}

ComplexD complex_exp(ComplexD z) {
  const double e = std::exp(z.x);
  const SinCosD sc = real_sincos(z.y);
  return {e * sc.c, e * sc.s};
}

ComplexD complex_power(ComplexD a, ComplexD b, const MathCompatibility& compat) {
  // Without this exit complex_log would give 0 for a zero base and the exponential 1, which is the
  // old_formula result.
  if (!compat.old_formula && a.x == 0 && a.y == 0) return {0, 0};
  return complex_exp(complex_multiply(complex_log(a), b));
}

ComplexD complex_int_power(ComplexD z, int16_t n) {
  if (n >= 0) return power_up(z, n);
  const ComplexD r = power_up(z, -static_cast<int>(n));
  // The reciprocal is the conjugate over the squared magnitude. That square can underflow to 0 for
  // a tiny nonzero r, which then gets the same result as a zero base.
  const double m = r.y * r.y + r.x * r.x;
  if (m == 0) return {RECIPROCAL_OF_ZERO, RECIPROCAL_OF_ZERO};
  return {r.x / m, -r.y / m};
}

int16_t fixed_int_power(ComplexL z, int16_t n, ComplexL& result, Arith& m) {
  if (n >= 0) {
    fixed_power_up(z, n, result, m);
  } else {
    ComplexL r;
    fixed_power_up(z, -static_cast<int>(n), r, m);
    // Small parts vanish here too: with 24 fraction bits, a raw value of 2048 squares to 2^22,
    // which shifts down to 0.
    const int32_t mag = fixed_add(m.mul(r.x, r.x), m.mul(r.y, r.y));
    if (mag == 0) {
      m.overflow = 1;
      result = r;
      return m.overflow;
    }
    result = {m.div(r.x, mag), fixed_negate(m.div(r.y, mag))};
  }
  if (result.x == 0 && result.y == 0) m.overflow = 1;
  return m.overflow;
}

ComplexD complex_sqrt(ComplexD z) {
  if (z.x == 0 && z.y == 0) return {0, 0};
  // Half of an atan2 angle lies within a quarter turn of zero, which selects the root with the
  // nonnegative real part.
  const SinCosD sc = real_sincos(std::atan2(z.y, z.x) / 2);
  const long double x = z.x;
  const long double y = z.y;
  // The first root gives |z|, the second the modulus of the result: z = -4 goes 16, 4, 2, and the
  // half angle pi/2 turns it to about 2i.
  const auto r = static_cast<double>(std::sqrt(std::sqrt(y * y + x * x)));
  return {r * sc.c, r * sc.s};
}

ComplexL fixed_complex_sqrt(ComplexL z, Arith& m) {
  const FixedPointState& fp = m.fixed;
  // The squares are added as doubles, since their 32-bit sum could wrap around.
  const double mag = (static_cast<double>(m.mul(z.x, z.x)) + static_cast<double>(m.mul(z.y, z.y))) /
                     fp.fixed_one_double;
  const auto r = static_cast<int32_t>(fp.fixed_one_double * std::sqrt(std::sqrt(mag)));
  // The factor 65536 * 0.5 halves the angle and puts it in the 16.16 form fixed_sincos takes.
  const auto half_angle = static_cast<int32_t>(
      std::atan2(z.y / fp.fixed_one_double, z.x / fp.fixed_one_double) * 65536 * 0.5);
  const SinCosL sc = fixed_sincos(half_angle);
  // Raises the sine from 16 fraction bits to fixed_shift: with a shift of 24, 65536 becomes 2^24,
  // which is fixed_one.
  const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(sc.s) << fp.shift_less_16);
  const int32_t c = static_cast<int32_t>(static_cast<uint32_t>(sc.c) << fp.shift_less_16);
  return {m.mul(c, r), m.mul(s, r)};
}

ComplexD complex_asin(ComplexD z) {
  // This is -i log(iz + sqrt(1 - z^2)): z = 1 gives w = i, whose logarithm i pi/2 becomes pi/2.
  const ComplexD w = add(times_i(z), complex_sqrt(sub({1, 0}, complex_multiply(z, z))));
  return times_minus_i(complex_log(w));
}

ComplexD complex_acos(ComplexD z) {
  const ComplexD w = add(z, complex_sqrt(sub(complex_multiply(z, z), {1, 0})));
  return times_minus_i(complex_log(w));
}

ComplexD complex_asinh(ComplexD z) {
  return complex_log(add(z, complex_sqrt(add(complex_multiply(z, z), {1, 0}))));
}

ComplexD complex_acosh(ComplexD z) {
  return complex_log(add(z, complex_sqrt(sub(complex_multiply(z, z), {1, 0}))));
}

ComplexD complex_atanh(ComplexD z, int16_t& overflow) {
  if (z.x == 0) return {0, std::atan(z.y)};
  if (z.y == 0) {
    if (std::fabs(z.x) == 1) return z;
    // Beyond 1 the quotient is negative and has no real logarithm, so those values go on to the
    // complex form below.
    if (std::fabs(z.x) < 1) return {0.5 * std::log((1 + z.x) / (1 - z.x)), 0};
  }
  const ComplexD l = complex_log(complex_divide({1 + z.x, z.y}, {1 - z.x, -z.y}, overflow));
  return {0.5 * l.x, 0.5 * l.y};
}

ComplexD complex_atan(ComplexD z, int16_t& overflow) {
  if (z.x == 0 && z.y == 0) return {0, 0};
  if (z.y == 0) return {std::atan(z.x), 0};
  if (z.x == 0) {
    const ComplexD w = complex_atanh({z.y, 0}, overflow);
    return {-w.y, w.x};
  }
  // The quotient is (1 - iz) / (1 + iz), so atan z is i/2 times its logarithm; multiplying by i
  // swaps the parts and negates the new real one.
  const ComplexD l = complex_log(complex_divide({1 + z.y, -z.x}, {1 - z.y, z.x}, overflow));
  return {-0.5 * l.y, 0.5 * l.x};
}

SinCosD real_sincos(double t) {
  return {std::sin(t), std::cos(t)};
}

SinhCoshD real_sinhcosh(double t) {
  // One exponential serves both results, as e^-t is its reciprocal: for t = -ln 2, e becomes 0.5,
  // sinh 0.25 - 1 = -0.75 and cosh 1.25.
  double e = std::exp(std::fabs(t));
  if (t < 0) e = 1 / e;
  return {e * 0.5 - 0.5 / e, e * 0.5 + 0.5 / e};
}

}  // namespace kal
